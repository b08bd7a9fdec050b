// Tokenizer throughput on a BERT-sized vocabulary, and the latency of embedding a search query
// and a long object text with the generated model.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "catalog/embedding/embedding_service.hpp"
#include "catalog/embedding/tokenizer/tokenizer.hpp"
#include "core/json.hpp"

namespace {

using qb::Json;
using qb::catalog::tokenizer::Tokenizer;

// All 32 entries have at least two lowercase ASCII letters. Two later steps rely on this: the
// single-letter pieces can't collide with syllable pieces, and `sample_text` can capitalize the
// first character by arithmetic.
const char* const kSyllables[] = {"ka",  "ro",  "mi",  "dra", "gon", "tor", "el",  "vin", "sha", "lu",  "qua",
                                  "zen", "bor", "tis", "mel", "nar", "os",  "pri", "thu", "ven", "gal", "dor",
                                  "fen", "ix",  "ul",  "sar", "kin", "mo",  "ber", "an",  "ith", "cor"};

// 30,000 whole words of two to three syllables, plus "##" pieces for every syllable and letter, in
// the layout of a BERT tokenizer description.
std::string large_description(std::vector<std::string>& words) {
  Json vocab = Json::object();
  std::uint32_t next = 0;
  // These five must come first: they take the ids 0 to 4, and the added tokens and the
  // post-processor below repeat those numbers, with [CLS] as 2 and [SEP] as 3.
  for (const char* special : {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"}) vocab[special] = next++;
  for (const char* a : kSyllables) {
    vocab[std::string("##") + a] = next++;
    for (const char* b : kSyllables) {
      for (const char* c : kSyllables) {
        if (words.size() >= 30000) break;
        // The count of words so far picks the length. At size 0 the first word is "kaka", and at
        // size 1 the next is "kakaro", since `c` has moved on by then.
        std::string word = std::string(a) + b + (words.size() % 3 == 0 ? "" : c);
        // A spelling that is already present keeps its first id. Assigning again would change that
        // id and put the word into `words` twice.
        if (vocab.contains(word)) continue;
        vocab[word] = next++;
        words.push_back(word);
      }
    }
  }
  // With every letter present both as a word start and as a "##" piece, a lowercase ASCII word can
  // be split to its end instead of becoming [UNK].
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    vocab[std::string(1, letter)] = next++;
    vocab[std::string("##") + letter] = next++;
  }
  for (const char* punctuation : {".", ",", "!", "-", "(", ")"}) vocab[punctuation] = next++;
  Json added = Json::array();
  const char* specials[] = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"};
  for (std::uint32_t id = 0; id < 5; ++id) {
    added.push_back({{"id", id}, {"content", specials[id]}, {"special", true}, {"normalized", false}});
  }
  const Json description = {
      {"truncation", nullptr},
      {"padding", nullptr},
      {"added_tokens", added},
      {"normalizer", {{"type", "BertNormalizer"}, {"lowercase", true}}},
      {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
      {"post_processor", {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}}},
      {"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"vocab", vocab}}},
  };
  return qb::to_compact(description);
}

// About 220 words of mixed case, punctuation, accents and words that split into pieces; each
// encoding stays under the 512-token cap.
std::string sample_text(const std::vector<std::string>& words) {
  // A fixed seed, with plain modulo instead of a standard distribution, gives the same text on
  // every standard library, so runs stay comparable.
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < 220; ++i) {
    // `words` must not be empty, or the modulo divides by zero.
    std::string word = words[random() % words.size()];
    // Four of the eight values change the word, and 4 to 7 leave it alone, so about half of the
    // words stay as they are.
    switch (random() % 8) {
      case 0:
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
        break;
      case 1:
        // The vocabulary has neither "xq" nor "##xq", so the ending costs two more tokens, "##x"
        // and "##q".
        word += "xq";
        break;  // known word followed by pieces
      case 2:
        word += ",";
        break;  // punctuation split off
      case 3:
        word.insert(0, "Caf\u00e9-");
        break;  // accent stripped, hyphen split off
      default:
        break;
    }
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

void BM_TokenizeLargeVocabulary(benchmark::State& state) {
  std::vector<std::string> words;
  const auto tokenizer = Tokenizer::from_json(large_description(words));
  if (!tokenizer) {
    // Leaves before the timed loop, since there is no tokenizer to measure.
    state.SkipWithError(tokenizer.error().c_str());
    return;
  }
  const std::string text = sample_text(words);
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto encoding = tokenizer->encode(text);
    tokens = encoding->ids.size();
    benchmark::DoNotOptimize(encoding);
  }
  // The library expects the total over all iterations here and divides it by the time itself.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  // This flag multiplies the value by the iterations before dividing by time, so the count of a
  // single pass is given, unlike the byte total above.
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TokenizeLargeVocabulary);

// The instance is built on the first call and shared by both embedding benchmarks, so a run
// filtered to the tokenizer doesn't construct it.
qb::catalog::EmbeddingService& service() {
  static qb::catalog::EmbeddingService instance(QB_MODELS_DIR);
  return instance;
}

void embed(benchmark::State& state, const std::string& text) {
  // One embedding before the loop keeps the construction of the service out of the timing and
  // reports a failure before anything is measured.
  if (auto warm = qb::catalog::embed_text(service(), text); !warm) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qb::catalog::embed_text(service(), text));
}

void BM_EmbedShortQuery(benchmark::State& state) { embed(state, "red dragon miniature"); }
BENCHMARK(BM_EmbedShortQuery)->Unit(benchmark::kMicrosecond);

void BM_Embed500Tokens(benchmark::State& state) {
  // 498 one-token words of the generated vocabulary plus [CLS] and [SEP].
  const char* words[] = {"dragon", "castle", "knight", "orc", "tank", "terrain", "resin", "wizard"};
  std::string text;
  for (int i = 0; i < 498; ++i) {
    if (i > 0) text += ' ';
    text += words[i % 8];
  }
  embed(state, text);
}
BENCHMARK(BM_Embed500Tokens)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stays outside the unnamed namespace because it defines `main`, which has to be the program's
// global entry point.
BENCHMARK_MAIN();
