// Typed access to the authority's answers and to the event documents, over pugixml.
//
// Elements are found by local name, so an answer whose elements carry the NF-e namespace (by
// default or through a prefix) reads the same as one without. All values are text: a caller
// compares codes such as cStat as text ("104").
//
// Reading never changes a document: a missing value element reads as "", a missing
// sub-element as an element whose values all read as "". Writing creates what is missing,
// appended after the children that exist, so a builder sets elements in schema order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kor::bindings {

// A text that is not XML, a document of another kind, a list item that does not exist.
class BindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "nfe:cStat" -> "cStat".
std::string_view local_name(const char* qualified);
// The first child element of that local name (null when none).
pugi::xml_node child_by_local_name(pugi::xml_node parent, std::string_view name);

// A bound element: a handle into its document (copies share the element).
class Element {
 public:
  Element() = default;
  explicit Element(pugi::xml_node node) : node_(node) {}

  bool exists() const { return !node_.empty(); }
  pugi::xml_node node() const { return node_; }  // null while missing
  // The element as XML text (empty while missing).
  std::string xml() const;

  std::string text(std::string_view name) const;  // value element's text
  std::string attr(std::string_view name) const;
  std::string own_text() const;
  void set_text(std::string_view name, std::string_view value);
  void set_attr(std::string_view name, std::string_view value);
  void set_own_text(std::string_view value);

  Element sub(std::string_view name) const;
  // Repeated children of that local name, in document order.
  std::size_t count(std::string_view name) const;
  // REQUIRES index < count(name), else BindingError.
  Element item(std::string_view name, std::size_t index) const;
  Element add(std::string_view name);
  // Inserted before the item now at `index`; at count(name) it follows the last item.
  Element insert(std::string_view name, std::size_t index);
  // Appends a deep copy of `source` (which must exist), carrying the namespace declarations
  // that were in scope at the source and are not the same here.
  Element append_copy(const Element& source);

 private:
  pugi::xml_node materialise();

  pugi::xml_node node_;
  // While missing: the nearest element that exists and the names below it down to this one.
  pugi::xml_node anchor_;
  std::vector<std::string> missing_;
};

// A repeated element of its owner, by index in document order.
template <class Item>
class List {
 public:
  List(Element owner, const char* tag) : owner_(std::move(owner)), tag_(tag) {}
  std::size_t count() const { return owner_.count(tag_); }
  Item at(std::size_t index) const { return Item{owner_.item(tag_, index)}; }
  Item operator[](std::size_t index) const { return at(index); }
  Item add() { return Item{owner_.add(tag_)}; }
  Item insert(std::size_t index) { return Item{owner_.insert(tag_, index)}; }

 private:
  Element owner_;
  const char* tag_;
};

// A repeated element of plain text items (XPath).
class TextList {
 public:
  TextList(Element owner, const char* tag) : owner_(std::move(owner)), tag_(tag) {}
  std::size_t count() const { return owner_.count(tag_); }
  std::string at(std::size_t index) const { return owner_.item(tag_, index).own_text(); }
  std::string operator[](std::size_t index) const { return at(index); }
  Element add(std::string_view text);
  Element insert(std::size_t index, std::string_view text);

 private:
  Element owner_;
  const char* tag_;
};

// Parses `xml` into `doc`, whitespace kept so a signed text survives the round trip.
// Raises BindingError naming what was wrong and where.
void load_xml(pugi::xml_document& doc, std::string_view xml);
// The document element bound as `tag`; BindingError when there is none or it is another.
pugi::xml_node bind_root(pugi::xml_document& doc, const char* tag);
template <class Root>
Root bind(pugi::xml_document& doc) {
  return Root{Element{bind_root(doc, Root::kTag)}};
}

// A document of one kind with its root bound: Root names its tag in Root::kTag.
template <class Root>
class Document {
 public:
  // A new document of XML version "1.0" whose root element is created.
  static Document New() {
    Document d;
    d.set_declaration("1.0", "");
    d.doc_->append_child(Root::kTag);
    return d;
  }
  // The text parsed; not XML, or a document of another kind: BindingError.
  static Document FromXML(std::string_view xml) {
    Document d;
    d.LoadFromXML(xml);
    return d;
  }
  static Document Load(const std::filesystem::path& file);

  // Replaces the content with `xml` (BindingError as FromXML; the old content is then lost).
  void LoadFromXML(std::string_view xml) {
    load_xml(*doc_, xml);
    bind_root(*doc_, Root::kTag);
  }
  Root root() const { return bind<Root>(*doc_); }
  // The XML declaration, added when missing; an empty encoding is left out.
  void set_declaration(std::string_view version, std::string_view encoding);
  // The whole document as text, without indentation.
  std::string xml() const;
  pugi::xml_document& dom() { return *doc_; }

 private:
  Document() : doc_(std::make_unique<pugi::xml_document>()) {}
  std::unique_ptr<pugi::xml_document> doc_;
};

void set_declaration(pugi::xml_document& doc, std::string_view version, std::string_view encoding);
std::string document_text(const pugi::xml_document& doc);
std::string read_file_text(const std::filesystem::path& file);

template <class Root>
Document<Root> Document<Root>::Load(const std::filesystem::path& file) {
  return FromXML(read_file_text(file));
}
template <class Root>
void Document<Root>::set_declaration(std::string_view version, std::string_view encoding) {
  bindings::set_declaration(*doc_, version, encoding);
}
template <class Root>
std::string Document<Root>::xml() const {
  return document_text(*doc_);
}

}  // namespace kor::bindings

// The accessors of one binding type: a value element or attribute reads with its own name and
// is written with set_ and its name; sub-elements and lists are read only.
#define KOR_BINDING(Type) \
  explicit Type(::kor::bindings::Element e = {}) : ::kor::bindings::Element(std::move(e)) {}
#define KOR_BIND_TEXT(name)                                 \
  std::string name() const { return text(#name); }          \
  void set_##name(std::string_view value) { set_text(#name, value); }
#define KOR_BIND_ATTR(name)                                 \
  std::string name() const { return attr(#name); }          \
  void set_##name(std::string_view value) { set_attr(#name, value); }
#define KOR_BIND_SUB(Type, name) \
  Type name() const { return Type{sub(#name)}; }
#define KOR_BIND_LIST(Type, name) \
  ::kor::bindings::List<Type> name() const { return {*this, #name}; }
