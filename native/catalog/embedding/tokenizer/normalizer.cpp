/*
 * Compiles the normalizer section into a flat list of steps and runs a text through them in that
 * order. Nested sequences are flattened while loading, so applying is a single loop in which each
 * step rewrites the whole text for the next one. The steps either map character by character into
 * a buffer sized for the worst case or go through ICU for a Unicode normal form. The order
 * matters: marks can only be dropped as separate characters once a decomposition has split them
 * from their letters.
 */
#include "catalog/embedding/tokenizer/normalizer.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "catalog/embedding/tokenizer/section_flag.hpp"
#include "catalog/embedding/tokenizer/unicode_text.hpp"

namespace qb::catalog::tokenizer {
namespace {

// Appends the normal form of `run` to `out`.
void append_normalized(std::u32string_view run, const icu::Normalizer2& form, std::u32string& out) {
  // ICU strings hold UTF-16, so the run is converted on the way in and read back by code point
  // below.
  icu::UnicodeString source;
  for (char32_t c : run) source.append(static_cast<UChar32>(c));
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString normalized = form.normalize(source, status);
  // A failed normalisation keeps the run as it was instead of losing text.
  if (U_FAILURE(status)) {
    out.append(run);
    return;
  }
  // moveIndex32 steps over a surrogate pair as one character; a plain ++i would read its second
  // half again.
  for (int32_t i = 0; i < normalized.length(); i = normalized.moveIndex32(i, 1)) {
    out.push_back(static_cast<char32_t>(normalized.char32At(i)));
  }
}

std::u32string unicode_form(const std::u32string& text, const icu::Normalizer2* form, bool decomposing) {
  if (form == nullptr) return text;
  std::u32string out;
  out.reserve(text.size() + 8);
  if (!decomposing) {
    // Composition may join an ASCII letter with a following mark: the text goes through whole,
    // unless it is ASCII and so already in every normal form.
    if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) return text;
    append_normalized(text, *form, out);
    return out;
  }
  // ASCII characters neither decompose nor reorder: a decomposed form treats each stretch
  // between them on its own, and the (mostly ASCII) rest is copied as it is.
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= 0x80) ++end;
    append_normalized(std::u32string_view(text).substr(i, end - i), *form, out);
    i = end;
  }
  return out;
}

// Maps every character of `text` to at most `kMaxOut` characters through `emit(c, out)`, which
// answers the position after what it wrote.
template <std::size_t kMaxOut, class Emit>
std::u32string map_chars(const std::u32string& text, Emit emit) {
  // The buffer is sized for the worst case up front, so `emit` writes without a bounds check and
  // must never write more than kMaxOut characters. Answering the position it was given drops the
  // character.
  std::u32string out(text.size() * kMaxOut, U'\0');
  char32_t* end = out.data();
  for (char32_t c : text) end = emit(c, end);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// The instances are singletons owned by ICU and must not be deleted. The status is not passed on,
// as a failure shows as a null pointer, which unicode_form accepts.
const icu::Normalizer2* icu_form(bool compose, bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  if (compatibility) {
    return compose ? icu::Normalizer2::getNFKCInstance(status) : icu::Normalizer2::getNFKDInstance(status);
  }
  return compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
}

}  // namespace

// Appends to `steps` rather than replacing them, which lets a Sequence recurse into its entries
// and keep their order. After a failure the list may be half filled, so the caller must discard
// it.
Result<void> Normalizer::add_steps(const Json& section, std::vector<Step>& steps) {
  if (section.is_null()) return {};
  if (!section.is_object() || !section.contains("type") || !section["type"].is_string()) {
    return fail("normalizer must be an object with a \"type\"");
  }
  const std::string type = section["type"].get<std::string>();
  if (type == "BertNormalizer") {
    const bool lowercase = section_flag(section, "lowercase", true);
    if (section_flag(section, "clean_text", true)) steps.push_back(Step::clean_text);
    if (section_flag(section, "handle_chinese_chars", true)) steps.push_back(Step::space_cjk);
    // Accents are stripped whenever the text is lowercased, unless the file says otherwise.
    if (section_flag(section, "strip_accents", lowercase)) {
      // Decomposing comes first: "é" becomes "e" plus U+0301, and only then is there a separate
      // mark to drop.
      steps.push_back(Step::nfd);
      steps.push_back(Step::drop_nonspacing_marks);
    }
    if (lowercase) steps.push_back(Step::lowercase);
  } else if (type == "Lowercase") {
    steps.push_back(Step::lowercase);
  } else if (type == "StripAccents") {
    // No decomposition is added here, so this drops only marks that already stand alone; a file
    // that wants more puts NFD before it.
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
    const auto it = section.find("normalizers");
    if (it == section.end() || !it->is_array())
      return fail("normalizer Sequence needs a \"normalizers\" list");
    for (const Json& inner : *it) {
      if (auto added = add_steps(inner, steps); !added) return added;
    }
  } else {
    return fail("unsupported normalizer type \"" + type + "\"");
  }
  return {};
}

Result<Normalizer> Normalizer::from_json(const Json& section) {
  Normalizer normalizer;
  if (auto added = add_steps(section, normalizer.steps_); !added) return fail(added.error());
  return normalizer;
}

std::u32string Normalizer::apply(std::u32string text) const {
  for (Step step : steps_) {
    switch (step) {
      case Step::clean_text:
        text = map_chars<1>(text, [](char32_t c, char32_t* out) {
          // This test runs before the white space test, so a tab or line break becomes a space
          // only because is_control does not count it as a control character.
          if (c == 0 || c == 0xFFFD || is_control(c)) return out;
          *out = is_unicode_space(c) ? U' ' : c;
          return out + 1;
        });
        break;
      case Step::space_cjk:
        text = map_chars<3>(text, [](char32_t c, char32_t* out) {
          if (!is_cjk_ideograph(c)) {
            *out = c;
            return out + 1;
          }
          // Spaces on both sides make the ideograph a word of its own once the text is split at
          // white space; doubled spaces between neighbours do no harm, as splitting yields no
          // empty words.
          out[0] = U' ';
          out[1] = c;
          out[2] = U' ';
          return out + 3;
        });
        break;
      case Step::drop_nonspacing_marks:
        text = map_chars<1>(text, [](char32_t c, char32_t* out) {
          if (is_nonspacing_mark(c)) return out;
          *out = c;
          return out + 1;
        });
        break;
      case Step::lowercase:
        // The buffer has room for two characters per input character, which write_lowercase must
        // not exceed.
        text = map_chars<2>(text, [](char32_t c, char32_t* out) { return write_lowercase(c, out); });
        break;
      case Step::nfd:
        text = unicode_form(text, icu_form(false, false), true);
        break;
      case Step::nfc:
        text = unicode_form(text, icu_form(true, false), false);
        break;
      case Step::nfkd:
        text = unicode_form(text, icu_form(false, true), true);
        break;
      case Step::nfkc:
        text = unicode_form(text, icu_form(true, true), false);
        break;
    }
  }
  return text;
}

}  // namespace qb::catalog::tokenizer
