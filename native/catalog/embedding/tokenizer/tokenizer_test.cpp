/*
 * Checks the tokenizer from JSON text to final ids, against values worked out by hand from a
 * vocabulary of 22 entries. Most tests take the same small BERT-style description, change one or
 * two sections, load it and compare ids and mask. The expected lists include the special tokens,
 * so 2 at the front and 3 at the back come from the template and not from the text. The last test
 * covers descriptions that must fail to load, and checks that the error names the cause.
 */
#include "catalog/embedding/tokenizer/tokenizer.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace qb::catalog::tokenizer {
namespace {

using Ids = std::vector<std::uint32_t>;

// A small BERT-style description; tests change single sections of it.
Json bert_description() {
  // The position in this list is the token's id: "[UNK]" is 1, "the" 5, "dragon" 7, "##s" 8,
  // "##dragon" 18. Add new entries at the end only, or the expected ids in the tests shift.
  const char* vocab[] = {"[PAD]",  "[UNK]", "[CLS]",    "[SEP]", "[MASK]", "the",    "red",  "dragon",
                         "##s",    ",",     "!",        "cafe",  "un",     "##want", "##ed", "\u4e2d",
                         "\u56fd", ".",     "##dragon", "orc",   "'",      "s"};
  Json vocab_json = Json::object();
  for (std::uint32_t i = 0; i < std::size(vocab); ++i) vocab_json[vocab[i]] = i;
  Json added = Json::array();
  // The same order as the start of the vocabulary, so that the loop index gives each token the
  // same id in both places.
  const char* specials[] = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"};
  for (std::uint32_t i = 0; i < std::size(specials); ++i) {
    added.push_back({{"id", i},
                     {"content", specials[i]},
                     {"single_word", false},
                     {"lstrip", false},
                     {"rstrip", false},
                     {"normalized", false},
                     {"special", true}});
  }
  // "strip_accents" is null on purpose: it is not a boolean, so the setting follows "lowercase".
  // The limit of 10 characters per word is low enough for short test words to exceed it.
  return Json{
      {"version", "1.0"},
      {"truncation", nullptr},
      {"padding", nullptr},
      {"added_tokens", added},
      {"normalizer",
       {{"type", "BertNormalizer"},
        {"clean_text", true},
        {"handle_chinese_chars", true},
        {"strip_accents", nullptr},
        {"lowercase", true}}},
      {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
      {"post_processor",
       {{"type", "TemplateProcessing"},
        {"single", Json::array({{{"SpecialToken", {{"id", "[CLS]"}, {"type_id", 0}}}},
                                {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                {{"SpecialToken", {{"id", "[SEP]"}, {"type_id", 0}}}}})},
        {"pair", Json::array()},
        {"special_tokens",
         {{"[CLS]", {{"id", "[CLS]"}, {"ids", {2}}, {"tokens", {"[CLS]"}}}},
          {"[SEP]", {{"id", "[SEP]"}, {"ids", {3}}, {"tokens", {"[SEP]"}}}}}}}},
      {"decoder", {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}}},
      {"model",
       {{"type", "WordPiece"},
        {"unk_token", "[UNK]"},
        {"continuing_subword_prefix", "##"},
        {"max_input_chars_per_word", 10},
        {"vocab", vocab_json}}},
  };
}

// Goes through JSON text rather than handing over the object, so parsing is part of what each test
// runs.
Tokenizer load(const Json& description) {
  auto tokenizer = Tokenizer::from_json(to_compact(description));
  EXPECT_TRUE(tokenizer.has_value()) << tokenizer.error();
  return std::move(*tokenizer);
}

// gtest's ASSERT macros need a function returning void, so a failure is recorded with EXPECT and
// an empty encoding is returned, which lets the caller's comparisons go on.
Encoding encode(const Tokenizer& tokenizer, std::string_view text) {
  auto encoding = tokenizer.encode(text);
  EXPECT_TRUE(encoding.has_value()) << encoding.error();
  return encoding.value_or(Encoding{});
}

// `ids` is the complete result, special tokens included.
struct Case {
  const char* text;
  Ids ids;
};

// Expects a mask of ones throughout, so it suits only descriptions without padding; the padding
// test compares its masks itself.
void expect_ids(const Tokenizer& tokenizer, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Encoding encoding = encode(tokenizer, c.text);
    EXPECT_EQ(encoding.ids, c.ids);
    EXPECT_EQ(encoding.attention_mask, Ids(c.ids.size(), 1));
  }
}

TEST(Tokenizer, BertPipelineGivesHandDerivedIds) {
  const Tokenizer tokenizer = load(bert_description());
  // "The Red Dragons!" becomes the words "the", "red", "dragons" and "!", and "dragons" splits
  // into "dragon" and "##s", hence 5, 6, 7, 8, 10. "dragondrag" has exactly 10 characters and
  // fails because "##drag" is not in the vocabulary, while "dragondragon" has 12 and fails on
  // length alone. "[mask]" falls apart into bracket, word and bracket, each unknown. "[CLS]" gives
  // 2 twice, once from the template and once from the text.
  expect_ids(tokenizer, {
                            // special tokens only
                            {"", {2, 3}},
                            {"   ", {2, 3}},
                            // case folded, punctuation split off, "##" continuation
                            {"The Red Dragons!", {2, 5, 6, 7, 8, 10, 3}},
                            {"dragon,the.", {2, 7, 9, 5, 17, 3}},
                            {"unwanted", {2, 12, 13, 14, 3}},
                            // accents stripped along with lowercasing
                            {"Caf\u00e9", {2, 11, 3}},
                            {"CAFE\u0301", {2, 11, 3}},
                            {"\u00dcnwanted", {2, 12, 13, 14, 3}},
                            // one piece outside the vocabulary makes the whole word unknown
                            {"unwantedx", {2, 1, 3}},
                            {"red unwantedx dragon", {2, 6, 1, 7, 3}},
                            // more than 10 characters is unknown even when its pieces are known
                            {"dragondrag", {2, 1, 3}},
                            {"dragondragon", {2, 1, 3}},
                            // each CJK ideograph is a word of its own
                            {"\u4e2d\u56fddragon", {2, 15, 16, 7, 3}},
                            {"\u65e5\u4e2d", {2, 1, 15, 3}},
                            // white space of any kind separates; control and format characters vanish
                            {"the\tred\u00a0dragon\r\n", {2, 5, 6, 7, 3}},
                            {"dra\u200bgon", {2, 7, 3}},
                            {"dra\x01gon", {2, 7, 3}},
                            // ill-formed UTF-8 is dropped rather than failing the text
                            {"dra\xffgon", {2, 7, 3}},
                            // special tokens in raw text are matched as written, never in another case
                            {"the [MASK] dragon", {2, 5, 4, 7, 3}},
                            {"the[MASK]dragon", {2, 5, 4, 7, 3}},
                            {"[mask]", {2, 1, 1, 1, 3}},
                            {"[CLS]", {2, 2, 3}},
                        });
}

TEST(Tokenizer, HonoursNormalizerFlags) {
  Json description = bert_description();
  description["normalizer"]["strip_accents"] = false;
  description["normalizer"]["handle_chinese_chars"] = false;
  const Tokenizer keeps_accents = load(description);
  // With accents kept, "café" is not in the vocabulary. Without spaces around ideographs the two
  // form one word, and as there is no "##" entry for the second, the whole word is unknown.
  expect_ids(keeps_accents, {{"Caf\u00e9", {2, 1, 3}}, {"\u4e2d\u56fd", {2, 1, 3}}});

  // Starts from a fresh description, so the flags changed above do not carry over.
  description = bert_description();
  description["normalizer"]["lowercase"] = false;
  // Raises the limit to exactly the 12 characters of "dragondragon", which now splits into 7 and
  // 18; the limit itself is still allowed.
  description["model"]["max_input_chars_per_word"] = 12;
  const Tokenizer keeps_case = load(description);
  // strip_accents follows lowercase when unset, so accents stay too
  expect_ids(keeps_case, {{"The", {2, 1, 3}}, {"cafe\u0301", {2, 1, 3}}, {"dragondragon", {2, 7, 18, 3}}});
}

TEST(Tokenizer, ComposesNormalizerAndPreTokenizerSequences) {
  Json description = bert_description();
  // Spells out as single steps what BertNormalizer does for accents and case: decompose, drop the
  // marks, lowercase.
  description["normalizer"] = {
      {"type", "Sequence"},
      {"normalizers", Json::array({{{"type", "NFD"}}, {{"type", "StripAccents"}}, {{"type", "Lowercase"}}})}};
  description["pre_tokenizer"] = {{"type", "Sequence"},
                                  {"pretokenizers", Json::array({{{"type", "WhitespaceSplit"}}})}};
  // The two spaces in the first text must not yield an empty word between 11 and 6.
  expect_ids(load(description), {
                                    {"Caf\u00e9  RED", {2, 11, 6, 3}},
                                    // without the BERT pre-tokenizer, punctuation stays inside the word
                                    {"red,", {2, 1, 3}},
                                });
  // NFC composes the accent into the letter, so stripping marks afterwards leaves it in place
  description["normalizer"] = {{"type", "Sequence"},
                               {"normalizers", Json::array({{{"type", "NFC"}}, {{"type", "StripAccents"}}})}};
  // The plain "cafe" is the control case: it still gives 11, so the unknown word before it is due
  // to the accent that stayed.
  expect_ids(load(description), {{"cafe\u0301", {2, 1, 3}}, {"cafe", {2, 11, 3}}});
}

TEST(Tokenizer, MatchesAddedTokensByTheirOptions) {
  Json description = bert_description();
  // Id 30 lies outside the vocabulary, so it can only come from this added token, while the model
  // gives 19 for the same word. The content is normalised to "orc" while loading, which is why
  // "Orc" in a text matches.
  description["added_tokens"].push_back({{"id", 30},
                                         {"content", "ORC"},
                                         {"single_word", true},
                                         {"lstrip", false},
                                         {"rstrip", false},
                                         {"normalized", true},
                                         {"special", false}});
  // This one is looked for in the raw text. It shares id 7 with "dragon", but none of the texts
  // below contain that word, so a 7 there means "<d>" was found.
  description["added_tokens"].push_back({{"id", 7},
                                         {"content", "<d>"},
                                         {"single_word", false},
                                         {"lstrip", true},
                                         {"rstrip", true},
                                         {"normalized", false},
                                         {"special", false}});
  const Tokenizer tokenizer = load(description);
  // In "(orc)" the brackets do not count as word characters, so the single-word token matches
  // between two unknowns. In "orcs" the following "s" blocks it, and the model answers with "orc"
  // and "##s", 19 and 8.
  expect_ids(tokenizer, {
                            // normalised tokens match the normalised text
                            {"Orc", {2, 30, 3}},
                            {"(orc)", {2, 1, 30, 1, 3}},
                            // single_word: no match inside a word, which the model then splits
                            {"orcs", {2, 19, 8, 3}},
                            {"red<d>the", {2, 6, 7, 5, 3}},
                            {"red  <d>  the", {2, 6, 7, 5, 3}},
                        });
}

TEST(Tokenizer, TruncatesFromTheDeclaredSideKeepingSpecialTokens) {
  Json description = bert_description();
  // A limit of 5 less two special tokens leaves 3 ids for the text. "the red dragons" has four, 5
  // 6 7 8, so cutting on the right loses 8 and cutting on the left loses 5. "the" is short enough
  // to stay whole.
  description["truncation"] = {
      {"direction", "Right"}, {"max_length", 5}, {"strategy", "LongestFirst"}, {"stride", 0}};
  expect_ids(load(description), {{"the red dragons", {2, 5, 6, 7, 3}}, {"the", {2, 5, 3}}});
  description["truncation"]["direction"] = "Left";
  expect_ids(load(description), {{"the red dragons", {2, 6, 7, 8, 3}}});
  // room for exactly the special tokens
  description["truncation"]["max_length"] = 2;
  // The load check refuses only a limit below 2, so this description loads; encoding then keeps 0
  // ids of the text.
  expect_ids(load(description), {{"the red", {2, 3}}});
}

// The description has a null truncation section, so the limit seen here is the one that applies
// when the file sets none.
TEST(Tokenizer, CapsAtFiveHundredTwelveWithoutTruncation) {
  const Tokenizer tokenizer = load(bert_description());
  std::string text;
  // Each "the " adds one id, so 600 are cut to 510 before the two special tokens bring the total
  // to 512.
  for (int i = 0; i < 600; ++i) text += "the ";
  const Encoding encoding = encode(tokenizer, text);
  ASSERT_EQ(encoding.ids.size(), 512u);
  EXPECT_EQ(encoding.ids.front(), 2u);
  // Index 510 is the last place before the closing special token at 511, so a 5 here shows that
  // the text fills all the room there is.
  EXPECT_EQ(encoding.ids[510], 5u);
  EXPECT_EQ(encoding.ids.back(), 3u);
}

// Covers a fixed length, rounding up to a multiple, and both together, on either side. "the"
// encodes to three ids, so {"Fixed", 6} adds three zeros and a multiple of 4 adds one. With both
// set, the fixed length of 5 is itself rounded up to 8. A target shorter than the text leaves it
// alone, and so does "BatchLongest" without a multiple, as a single text is its own longest.
TEST(Tokenizer, PadsToFixedLengthAndMultiples) {
  struct PadCase {
    const char* name;
    Json padding;
    const char* text;
    Ids ids;
    Ids mask;
  };
  // The parameters are Json because the strategy is either a plain text or an object such as
  // {"Fixed": 6}, and a null multiple means none is set.
  const auto padding = [](Json strategy, Json direction, Json multiple) {
    return Json{{"strategy", strategy}, {"direction", direction}, {"pad_to_multiple_of", multiple},
                {"pad_id", 0},          {"pad_type_id", 0},       {"pad_token", "[PAD]"}};
  };
  const PadCase cases[] = {
      {"fixed right",
       padding({{"Fixed", 6}}, "Right", nullptr),
       "the",
       {2, 5, 3, 0, 0, 0},
       {1, 1, 1, 0, 0, 0}},
      {"fixed left", padding({{"Fixed", 5}}, "Left", nullptr), "the", {0, 0, 2, 5, 3}, {0, 0, 1, 1, 1}},
      // never shortened by padding
      {"fixed shorter", padding({{"Fixed", 2}}, "Right", nullptr), "the", {2, 5, 3}, {1, 1, 1}},
      {"multiple", padding("BatchLongest", "Right", 4), "the", {2, 5, 3, 0}, {1, 1, 1, 0}},
      {"multiple exact", padding("BatchLongest", "Right", 4), "the red", {2, 5, 6, 3}, {1, 1, 1, 1}},
      {"fixed and multiple",
       padding({{"Fixed", 5}}, "Right", 4),
       "the",
       {2, 5, 3, 0, 0, 0, 0, 0},
       {1, 1, 1, 0, 0, 0, 0, 0}},
      {"batch longest alone", padding("BatchLongest", "Right", nullptr), "the", {2, 5, 3}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json description = bert_description();
    description["padding"] = c.padding;
    // The padding is part of the description, so every case needs a tokenizer of its own.
    const Encoding encoding = encode(load(description), c.text);
    EXPECT_EQ(encoding.ids, c.ids);
    // The mask is compared separately because the pad id 0 alone would not show on which side the
    // mask has its zeros.
    EXPECT_EQ(encoding.attention_mask, c.mask);
  }
}

TEST(Tokenizer, BertProcessingAndNoProcessor) {
  Json description = bert_description();
  // "sep" stands before "cls" here, yet 2 still comes first in the result: the keys decide the
  // place, not their order.
  description["post_processor"] = {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}};
  expect_ids(load(description), {{"red", {2, 6, 3}}});
  description["post_processor"] = nullptr;
  // Without a post-processor nothing is added, so an empty text gives no ids and an empty mask.
  expect_ids(load(description), {{"red", {6}}, {"", {}}});
}

TEST(Tokenizer, RefusesWhatItCannotEncodeFaithfully) {
  // `change` spoils one thing in a valid description, and `message` is a part of the error text
  // that must point to it.
  struct BadCase {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
  };
  const BadCase cases[] = {
      {"BPE model", [](Json& d) { d["model"]["type"] = "BPE"; }, "unsupported model type \"BPE\""},
      {"Unigram model", [](Json& d) { d["model"]["type"] = "Unigram"; },
       "unsupported model type \"Unigram\""},
      {"no model", [](Json& d) { d.erase("model"); }, "model"},
      {"normalizer",
       [](Json& d) {
         d["normalizer"] = {{"type", "Precompiled"}};
       },
       "unsupported normalizer type \"Precompiled\""},
      {"pre-tokenizer",
       [](Json& d) {
         d["pre_tokenizer"] = {{"type", "ByteLevel"}};
       },
       "unsupported pre_tokenizer type \"ByteLevel\""},
      {"post-processor",
       [](Json& d) {
         d["post_processor"] = {{"type", "RobertaProcessing"}};
       },
       "unsupported post_processor type \"RobertaProcessing\""},
      {"undefined special token", [](Json& d) { d["post_processor"]["special_tokens"].erase("[SEP]"); },
       "[SEP]"},
      {"unknown token missing", [](Json& d) { d["model"]["unk_token"] = "<unk>"; }, "<unk>"},
      {"negative id", [](Json& d) { d["model"]["vocab"]["red"] = -1; }, "\"red\""},
      {"too short for specials",
       [](Json& d) {
         // A limit of 1 is below the two ids the template adds, so the room check in from_json
         // refuses it.
         d["truncation"] = {{"max_length", 1}};
       },
       "no room"},
      {"pair-only truncation",
       [](Json& d) {
         // A limit of 8 leaves enough room, so the refusal is due to the strategy alone.
         d["truncation"] = {{"max_length", 8}, {"strategy", "OnlySecond"}};
       },
       "OnlySecond"},
      {"huge padding",
       [](Json& d) {
         // The length must be refused while loading, before an encode could try to fill 2^30
         // entries.
         d["padding"] = {{"strategy", {{"Fixed", 1u << 30}}}};
       },
       "padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one change cannot be the reason another case fails.
    Json description = bert_description();
    c.change(description);
    auto tokenizer = Tokenizer::from_json(to_compact(description));
    // Fatal on purpose, since the next line reads the error, which exists only if loading failed.
    ASSERT_FALSE(tokenizer.has_value());
    EXPECT_NE(tokenizer.error().find(c.message), std::string::npos) << tokenizer.error();
  }
  // The texts fail at two different points: "[1,2]" is valid JSON but not an object, while the
  // others do not parse.
  for (const char* text : {"", "not json", "[1,2]", "{\"model\":"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Tokenizer::from_json(text).has_value());
  }
}

}  // namespace
}  // namespace qb::catalog::tokenizer
