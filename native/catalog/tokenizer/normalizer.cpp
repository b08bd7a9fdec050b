/*
 * Turns the JSON description of a text normalizer into a flat list of steps and runs them over
 * UTF-32 text. from_json lets add_steps walk the spec, nested sequences included, and append to
 * steps_; apply then feeds each step's output to the next, so the order of the list decides the
 * result. Normal forms come from ICU, character classes from unicode_text. Unsupported types are
 * refused while parsing, so apply has no error to report.
 */
#include "catalog/tokenizer/normalizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "catalog/tokenizer/unicode_text.hpp"

namespace qb::catalog::tokenizer {
namespace {

// A missing key and a non-boolean value, null included, both give the fallback. So
// "strip_accents": null follows the lowercase setting in add_steps.
bool flag(const Json& spec, const char* key, bool fallback) {
  const auto it = spec.find(key);
  return it != spec.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

bool is_ascii(const std::u32string& text) {
  for (char32_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Best effort: a null form, which ICU gives when it cannot load its data, or a failed
// normalization leaves the text as it was.
std::u32string unicode_form(const std::u32string& text, const icu::Normalizer2* form) {
  // ASCII text is in every normal form already.
  if (form == nullptr || is_ascii(text)) return text;
  icu::UnicodeString source;
  for (char32_t c : text) source.append(static_cast<UChar32>(c));
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString normalized = form->normalize(source, status);
  if (U_FAILURE(status)) return text;
  std::u32string out;
  out.reserve(static_cast<std::size_t>(normalized.length()));
  // Indexes count UTF-16 units, and a character above U+FFFF takes two. moveIndex32 steps over
  // both; a plain increment would emit such a character twice.
  for (int32_t i = 0; i < normalized.length(); i = normalized.moveIndex32(i, 1)) {
    out.push_back(static_cast<char32_t>(normalized.char32At(i)));
  }
  return out;
}

const icu::Normalizer2* icu_form(bool compose, bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  if (compatibility) {
    return compose ? icu::Normalizer2::getNFKCInstance(status) : icu::Normalizer2::getNFKDInstance(status);
  }
  return compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
}

}  // namespace

Result<void> Normalizer::add_steps(const Json& spec, std::vector<Step>& steps) {
  // A null spec adds no step, so apply hands its input back unchanged.
  if (spec.is_null()) return {};
  if (!spec.is_object() || !spec.contains("type") || !spec["type"].is_string()) {
    return fail("normalizer must be an object with a \"type\"");
  }
  const std::string type = spec["type"].get<std::string>();
  if (type == "BertNormalizer") {
    const bool lowercase = flag(spec, "lowercase", true);
    if (flag(spec, "clean_text", true)) steps.push_back(Step::clean_text);
    if (flag(spec, "handle_chinese_chars", true)) steps.push_back(Step::space_cjk);
    // Accents are stripped whenever the text is lowercased, unless the file says otherwise.
    if (flag(spec, "strip_accents", lowercase)) {
      // Decomposition has to come first: é (U+00E9) is a letter, not a mark, and only becomes "e"
      // plus U+0301 here, after which the next step can drop the U+0301.
      steps.push_back(Step::nfd);
      steps.push_back(Step::drop_nonspacing_marks);
    }
    if (lowercase) steps.push_back(Step::lowercase);
  } else if (type == "Lowercase") {
    steps.push_back(Step::lowercase);
  } else if (type == "StripAccents") {
    // Removes only marks that already stand alone; a precomposed é passes through unless an NFD or
    // NFKD step precedes this one.
    steps.push_back(Step::drop_nonspacing_marks);
  } else if (type == "NFD") {
    steps.push_back(Step::nfd);
  } else if (type == "NFC") {
    steps.push_back(Step::nfc);
  } else if (type == "NFKD") {
    steps.push_back(Step::nfkd);
  } else if (type == "NFKC") {
    steps.push_back(Step::nfkc);
  } else if (type == "Sequence") {
    const auto it = spec.find("normalizers");
    if (it == spec.end() || !it->is_array()) return fail("normalizer Sequence needs a \"normalizers\" list");
    // Inner steps join the same list, so a nested Sequence behaves as if its members were written
    // in the outer one.
    for (const Json& inner : *it) {
      if (auto added = add_steps(inner, steps); !added) return added;
    }
  } else {
    return fail("unsupported normalizer type \"" + type + "\"");
  }
  return {};
}

Result<Normalizer> Normalizer::from_json(const Json& spec) {
  Normalizer normalizer;
  if (auto added = add_steps(spec, normalizer.steps_); !added) return fail(added.error());
  return normalizer;
}

std::u32string Normalizer::apply(std::u32string text) const {
  for (Step step : steps_) {
    std::u32string next;
    next.reserve(text.size() + 8);
    switch (step) {
      case Step::clean_text:
        for (char32_t c : text) {
          // is_control spares tab and line breaks, so they reach the next line and become spaces,
          // while a vertical tab is dropped here.
          if (c == 0 || c == 0xFFFD || is_control(c)) continue;
          next.push_back(is_whitespace(c) ? U' ' : c);
        }
        break;
      case Step::space_cjk:
        for (char32_t c : text) {
          if (is_cjk_ideograph(c)) {
            next.push_back(U' ');
            next.push_back(c);
            next.push_back(U' ');
          } else {
            next.push_back(c);
          }
        }
        break;
      case Step::drop_nonspacing_marks:
        for (char32_t c : text) {
          if (!is_nonspacing_mark(c)) next.push_back(c);
        }
        break;
      case Step::lowercase:
        for (char32_t c : text) append_lowercase(next, c);
        break;
      case Step::nfd:
        next = unicode_form(text, icu_form(false, false));
        break;
      case Step::nfc:
        next = unicode_form(text, icu_form(true, false));
        break;
      case Step::nfkd:
        next = unicode_form(text, icu_form(false, true));
        break;
      case Step::nfkc:
        next = unicode_form(text, icu_form(true, true));
        break;
    }
    text = std::move(next);
  }
  return text;
}

}  // namespace qb::catalog::tokenizer
