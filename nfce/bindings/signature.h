// The XML-DSig Signature subtree, as the authority's answers and the signed events carry it.
#pragma once

#include "nfce/bindings/binding.h"

namespace kor::bindings {

// CanonicalizationMethod, SignatureMethod, DigestMethod.
struct MethodType : Element {
  KOR_BINDING(MethodType)
  KOR_BIND_ATTR(Algorithm)
};

// A Transform: its algorithm and its XPath items (an event's one XPath is item 0).
struct TransformType : Element {
  KOR_BINDING(TransformType)
  KOR_BIND_ATTR(Algorithm)
  TextList XPath() const { return {*this, "XPath"}; }
};

struct TransformsType : Element {
  KOR_BINDING(TransformsType)
  KOR_BIND_LIST(TransformType, Transform)
};

struct ReferenceType : Element {
  KOR_BINDING(ReferenceType)
  KOR_BIND_ATTR(Id)
  KOR_BIND_ATTR(URI)
  std::string Type_() const { return attr("Type"); }
  void set_Type_(std::string_view value) { set_attr("Type", value); }
  KOR_BIND_SUB(TransformsType, Transforms)
  KOR_BIND_SUB(MethodType, DigestMethod)
  KOR_BIND_TEXT(DigestValue)
};

struct SignedInfoType : Element {
  KOR_BINDING(SignedInfoType)
  KOR_BIND_ATTR(Id)
  KOR_BIND_SUB(MethodType, CanonicalizationMethod)
  KOR_BIND_SUB(MethodType, SignatureMethod)
  KOR_BIND_SUB(ReferenceType, Reference)
};

// The signature value is the element's own text.
struct SignatureValueType : Element {
  KOR_BINDING(SignatureValueType)
  KOR_BIND_ATTR(Id)
  std::string value() const { return own_text(); }
  void set_value(std::string_view v) { set_own_text(v); }
};

struct X509DataType : Element {
  KOR_BINDING(X509DataType)
  KOR_BIND_TEXT(X509Certificate)
};

struct KeyInfoType : Element {
  KOR_BINDING(KeyInfoType)
  KOR_BIND_ATTR(Id)
  KOR_BIND_SUB(X509DataType, X509Data)
};

struct SignatureType : Element {
  KOR_BINDING(SignatureType)
  KOR_BIND_ATTR(Id)
  KOR_BIND_SUB(SignedInfoType, SignedInfo)
  KOR_BIND_SUB(SignatureValueType, SignatureValue)
  KOR_BIND_SUB(KeyInfoType, KeyInfo)
};

}  // namespace kor::bindings
