/*
 * Implements the Element handle over pugixml nodes and the document helpers behind Document. Reads
 * look children up by local name and never change the tree. An absent sub-element is kept as its
 * nearest existing ancestor plus the names still missing, and the first write through it calls
 * materialise to create that path. New children go after existing ones of the same name, and
 * append_copy carries the namespace declarations a copied element depended on.
 */
#include "nfce/bindings/binding.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace kor::bindings {
namespace {

bool is_named(pugi::xml_node n, std::string_view name) {
  return n.type() == pugi::node_element && local_name(n.name()) == name;
}

// Namespace declarations are skipped: "xmlns:Id" has local name "Id" and would otherwise answer
// attr("Id").
pugi::xml_attribute attribute_by_local_name(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes())
    if (local_name(a.name()) == name && std::strncmp(a.name(), "xmlns", 5) != 0) return a;
  return {};
}

pugi::xml_node child_or_append(pugi::xml_node parent, std::string_view name) {
  pugi::xml_node c = child_by_local_name(parent, name);
  // A new child takes the unprefixed name, so it falls in whatever default namespace is in scope
  // there.
  return c ? c : parent.append_child(std::string(name).c_str());
}

// The namespace a prefix ("" for the default) is bound to at `node`, or null when unbound.
const char* namespace_in_scope(pugi::xml_node node, const std::string& attribute) {
  for (; node && node.type() == pugi::node_element; node = node.parent())
    if (pugi::xml_attribute a = node.attribute(attribute.c_str())) return a.value();
  return nullptr;
}

}  // namespace

std::string_view local_name(const char* qualified) {
  std::string_view name(qualified);
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_by_local_name(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node c : parent.children())
    if (is_named(c, name)) return c;
  return {};
}

std::string Element::xml() const {
  if (!node_) return {};
  std::ostringstream out;
  node_.print(out, "", pugi::format_raw);
  return out.str();
}

std::string Element::text(std::string_view name) const {
  // A null node or an absent child reads as "", because pugixml's null text yields an empty
  // string.
  return child_by_local_name(node_, name).text().get();
}

std::string Element::attr(std::string_view name) const { return attribute_by_local_name(node_, name).value(); }

std::string Element::own_text() const { return node_.text().get(); }

// Example: root.sub("a").sub("b") with neither present holds anchor root and missing {"a","b"},
// and materialise creates root/a, then a/b. Names already created through another copy are reused,
// so copies of one missing handle make no duplicates.
pugi::xml_node Element::materialise() {
  if (node_) return node_;
  if (!anchor_) throw BindingError("cannot write into an element that belongs to no document");
  pugi::xml_node n = anchor_;
  for (const std::string& name : missing_) n = child_or_append(n, name);
  node_ = n;
  anchor_ = {};
  missing_.clear();
  return node_;
}

void Element::set_text(std::string_view name, std::string_view value) {
  child_or_append(materialise(), name).text().set(std::string(value).c_str());
}

void Element::set_attr(std::string_view name, std::string_view value) {
  pugi::xml_node n = materialise();
  // Declarations are looked up by full name because attribute_by_local_name skips them, so setting
  // "xmlns" replaces an existing one instead of adding a second.
  pugi::xml_attribute a = name.starts_with("xmlns") ? n.attribute(std::string(name).c_str())
                                                    : attribute_by_local_name(n, name);
  if (!a) a = n.append_attribute(std::string(name).c_str());
  a.set_value(std::string(value).c_str());
}

void Element::set_own_text(std::string_view value) { materialise().text().set(std::string(value).c_str()); }

Element Element::sub(std::string_view name) const {
  if (node_) {
    if (pugi::xml_node c = child_by_local_name(node_, name)) return Element{c};
    Element missing;
    missing.anchor_ = node_;
    missing.missing_.emplace_back(name);
    return missing;
  }
  Element missing = *this;
  if (missing.anchor_) missing.missing_.emplace_back(name);
  return missing;
}

std::size_t Element::count(std::string_view name) const {
  std::size_t n = 0;
  for (pugi::xml_node c : node_.children())
    if (is_named(c, name)) ++n;
  return n;
}

Element Element::item(std::string_view name, std::size_t index) const {
  std::size_t i = 0;
  for (pugi::xml_node c : node_.children())
    if (is_named(c, name) && i++ == index) return Element{c};
  const std::string owner = node_ ? std::string(local_name(node_.name())) : std::string("a missing element");
  throw BindingError(owner + " has no " + std::string(name) + " item " + std::to_string(index) + " (it has " +
                     std::to_string(i) + ")");
}

Element Element::add(std::string_view name) {
  // Materialising first creates a missing owner. The new item goes right after the last item of
  // its name, keeping repeated items together, or at the end when there is none.
  pugi::xml_node owner = materialise();
  pugi::xml_node last;
  for (pugi::xml_node c : owner.children())
    if (is_named(c, name)) last = c;
  const std::string tag(name);
  return Element{last ? owner.insert_child_after(tag.c_str(), last) : owner.append_child(tag.c_str())};
}

Element Element::insert(std::string_view name, std::size_t index) {
  const std::size_t n = count(name);
  if (index > n)
    throw BindingError("cannot insert " + std::string(name) + " at " + std::to_string(index) + " (there are " +
                       std::to_string(n) + ")");
  // A missing owner counts zero, so only index 0 is accepted there, and add then creates the
  // owner.
  if (index == n) return add(name);
  const pugi::xml_node before = item(name, index).node();
  return Element{materialise().insert_child_before(std::string(name).c_str(), before)};
}

Element Element::append_copy(const Element& source) {
  if (!source.node_) throw BindingError("cannot copy a missing element");
  pugi::xml_node owner = materialise();
  pugi::xml_node copy = owner.append_copy(source.node_);
  // Declarations made by the source's ancestors travel with the copy, so its names keep
  // their namespaces (and a signature over it its canonical form).
  for (pugi::xml_node a = source.node_.parent(); a && a.type() == pugi::node_element; a = a.parent())
    for (pugi::xml_attribute d : a.attributes()) {
      const std::string name = d.name();
      if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
      if (copy.attribute(name.c_str())) continue;  // declared on the copy or nearer the source
      // namespace_in_scope returns the value pointer of the nearest declaration, so this pointer
      // comparison holds only when d itself is that declaration.
      if (namespace_in_scope(source.node_, name) != d.value()) continue;  // shadowed in between
      const char* here = namespace_in_scope(owner, name);
      // Example: an evento copied from an envEvento declaring the NFe default into a procEventoNFe
      // with the same default gets nothing added; copied into a root without it, the copy gets its
      // own xmlns.
      if (here && std::strcmp(here, d.value()) == 0) continue;
      copy.append_attribute(name.c_str()) = d.value();
    }
  return Element{copy};
}

Element TextList::add(std::string_view text) {
  Element e = owner_.add(tag_);
  e.set_own_text(text);
  return e;
}

Element TextList::insert(std::size_t index, std::string_view text) {
  Element e = owner_.insert(tag_, index);
  e.set_own_text(text);
  return e;
}

void load_xml(pugi::xml_document& doc, std::string_view xml) {
  const pugi::xml_parse_result r =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata);
  if (!r) {
    // Resetting leaves the document empty after a failed parse. The message quotes at most the
    // first 80 bytes of the text.
    doc.reset();
    throw BindingError("the text is not XML (" + std::string(r.description()) + " at offset " +
                       std::to_string(r.offset) + "): " + std::string(xml.substr(0, 80)));
  }
}

pugi::xml_node bind_root(pugi::xml_document& doc, const char* tag) {
  const pugi::xml_node root = doc.document_element();
  if (!root) throw BindingError(std::string("the document has no element, expected ") + tag);
  // The comparison is by local name, so a prefixed root such as "nfe:retEnviNFe" binds; the error
  // message shows the full name.
  if (local_name(root.name()) != tag)
    throw BindingError(std::string("the document is ") + root.name() + ", expected " + tag);
  return root;
}

void set_declaration(pugi::xml_document& doc, std::string_view version, std::string_view encoding) {
  pugi::xml_node decl = doc.first_child();
  if (decl.type() != pugi::node_declaration) decl = doc.prepend_child(pugi::node_declaration);
  decl.set_name("xml");
  while (decl.first_attribute()) decl.remove_attribute(decl.first_attribute());
  decl.append_attribute("version") = std::string(version).c_str();
  if (!encoding.empty()) decl.append_attribute("encoding") = std::string(encoding).c_str();
}

std::string document_text(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

std::string read_file_text(const std::filesystem::path& file) {
  // Binary mode keeps the bytes, line endings included, as the file has them.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BindingError("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kor::bindings
