/*
 * Checks the embedding service against small model variants whose output can be computed by
 * formula, and against the models folder set by the build for concurrent loading and for ranking.
 * Tests that change files work on copies in a temporary folder, so the shared variants stay as
 * they are. load_attempts() tells an answer read from disk from one given out of memory. Expected
 * vectors come from the affine variant's table, applied to the mean token id. Two tests replace
 * the log sink to count messages and clear it afterwards.
 */
#include "catalog/embedding/embedding_service.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>

#include "catalog/embedding/tokenizer/tokenizer.hpp"
#include "core/log.hpp"
#include "testing/temp_dir.hpp"

namespace qb::catalog {
namespace {

namespace fs = std::filesystem;

const fs::path kModels = QB_MODELS_DIR;
const fs::path kTestModels = QB_TEST_MODELS_DIR;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
  // string, not an error.
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_text(const fs::path& path, std::string_view text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh models folder per test, filled from one of the generated variants.
class EmbeddingServiceTest : public ::testing::Test {
 protected:
  // Overwrites files but removes none: one that the new variant lacks stays from the variant
  // copied before.
  void use_variant(const fs::path& variant, bool with_synonyms = true) {
    for (const char* name : {"model.onnx", "tokenizer.json", "synonym_map.json"}) {
      if (!with_synonyms && std::string_view(name) == "synonym_map.json") continue;
      if (fs::exists(variant / name))
        fs::copy_file(variant / name, folder_ / name, fs::copy_options::overwrite_existing);
    }
  }

  // Row `id` of the affine test model's table, column j: id * (j + 1) / 384 ± 1, the mean of
  // several rows being the row of their mean id; scaled to unit length.
  static std::vector<float> affine_unit_row(double id) {
    // For id 384, column 0 is 384 * 1 / 384 + 1 = 2 and column 1 is 384 * 2 / 384 - 1 = 1, before
    // scaling. The sums are kept in double and narrowed to float only at the end.
    std::vector<double> row(kEmbeddingDimensions);
    double squares = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
      row[j] = id * static_cast<double>(j + 1) / 384.0 + (j % 2 == 0 ? 1.0 : -1.0);
      squares += row[j] * row[j];
    }
    std::vector<float> unit;
    unit.reserve(row.size());
    for (double value : row) unit.push_back(static_cast<float>(value / std::sqrt(squares)));
    return unit;
  }

  // What the affine test model gives for `text`, mean-pooled over every token.
  static std::vector<float> affine_expectation(std::string_view text) {
    auto tokenizer = tokenizer::Tokenizer::from_json(read_text(kTestModels / "affine" / "tokenizer.json"));
    auto ids = tokenizer->encode(text)->ids;
    // Ids 2, 10 and 3 have the mean 5, so the expected vector is row 5 scaled to unit length.
    return affine_unit_row(std::accumulate(ids.begin(), ids.end(), 0.0) / static_cast<double>(ids.size()));
  }

  qb::testing::TempDir dir_{"embedding"};
  // Must stay declared after dir_, since members are initialised in order of declaration and this
  // one reads it.
  const fs::path folder_ = dir_.path();
};

void expect_vector_near(const EmbeddingVector& actual, const std::vector<float>& expected) {
  // A size mismatch ends this helper before the loop could index past the end of actual. It does
  // not end the calling test.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(actual[i], expected[i], 1e-4) << "at " << i;
}

// For unit vectors this is the cosine of the angle between them; for a vector with itself it is
// the squared length.
float dot(const EmbeddingVector& a, const EmbeddingVector& b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0f);
}

TEST_F(EmbeddingServiceTest, PoolsAndNormalisesTheModelOutput) {
  use_variant(kTestModels / "affine");
  EmbeddingService service(folder_);
  // The empty text still holds the special tokens.
  for (const char* text : {"dragon", "orc goblin, the Red Wyrm!", ""}) {
    SCOPED_TRACE(text);
    auto vector = embed_text(service, text);
    ASSERT_TRUE(vector.has_value()) << vector.error();
    expect_vector_near(*vector, affine_expectation(text));
    EXPECT_NEAR(std::sqrt(dot(*vector, *vector)), 1.0f, 1e-5);
  }
}

TEST_F(EmbeddingServiceTest, PooledOutputIsUsedAsItsFirstRow) {
  use_variant(kTestModels / "pooled");
  EmbeddingService service(folder_);
  auto vector = embed_text(service, "dragon tank");
  ASSERT_TRUE(vector.has_value()) << vector.error();
  // Only the first token ([CLS], id 2) reaches the output of this model.
  expect_vector_near(*vector, affine_unit_row(2.0));
}

TEST_F(EmbeddingServiceTest, OnlyPaddingGivesTheZeroVector) {
  use_variant(kTestModels / "affine");
  Json tokenizer = parse_json(read_text(folder_ / "tokenizer.json")).value();
  // Without a post-processor no special tokens are added, so the empty text becomes four padding
  // tokens with a mask of zeros. The mean then has nothing to count, and the result must be zeros,
  // not a division by zero.
  tokenizer["post_processor"] = nullptr;
  tokenizer["padding"] = {{"strategy", {{"Fixed", 4}}}, {"pad_id", 0}};
  write_text(folder_ / "tokenizer.json", to_compact(tokenizer));
  EmbeddingService service(folder_);
  auto vector = embed_text(service, "");
  ASSERT_TRUE(vector.has_value()) << vector.error();
  EXPECT_EQ(*vector, EmbeddingVector(kEmbeddingDimensions, 0.0f));
}

TEST_F(EmbeddingServiceTest, ReportsEveryRunFailureWithItsPrefix) {
  struct Case {
    const char* variant;
    const char* prefix;
  };
  // The three models fail at different stages: when the output is pooled, when it is read as
  // floats, and in the run itself.
  const Case cases[] = {
      {"scalar-output", "empty tensor shape"},
      {"int-output", "extract tensor: "},
      // the model lacks "token_type_ids", which is always supplied
      {"two-inputs", "ort run: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    use_variant(kTestModels / c.variant);
    // Each case needs a new service, because one that has loaded a model keeps it even after the
    // files are overwritten.
    EmbeddingService service(folder_);
    auto vector = embed_text(service, "dragon");
    ASSERT_FALSE(vector.has_value());
    EXPECT_TRUE(vector.error().starts_with(c.prefix)) << vector.error();
    // the model itself loaded; a failed run leaves nothing behind and the next one fails alike
    EXPECT_EQ(embed_text(service, "dragon").error(), vector.error());
    EXPECT_EQ(service.load_attempts(), 1u);
  }
}

TEST_F(EmbeddingServiceTest, WithoutModelsEveryCallFailsAndFailureIsRemembered) {
  // The folder does not exist yet, so both stamps say "missing" and compare equal from call to
  // call.
  EmbeddingService service(folder_ / "missing");
  const std::string expected = "ort load model " + (folder_ / "missing" / "model.onnx").string() + ": ";
  auto vector = embed_text(service, "dragon");
  ASSERT_FALSE(vector.has_value());
  EXPECT_TRUE(vector.error().starts_with(expected)) << vector.error();
  // These calls all load the model first, so each returns the remembered text unchanged, with no
  // prefix of its own.
  EXPECT_EQ(ensure_embedding_model(service).error(), vector.error());
  EXPECT_EQ(embedding_text_for_object(service, "Orc", "Acme", "", {}, "").error(), vector.error());
  EXPECT_EQ(load_embedding_model(service).error(), vector.error());
  // Nothing changed on disk, so the files were read once.
  EXPECT_EQ(service.load_attempts(), 1u);

  // Files appearing are noticed at the next call.
  fs::create_directories(folder_ / "missing");
  // The failure was remembered with stamps of missing files. Once the files exist the stamps
  // differ, so the next call reads them and the count goes from 1 to 2.
  use_variant(kTestModels / "affine");
  fs::rename(folder_ / "model.onnx", folder_ / "missing" / "model.onnx");
  fs::rename(folder_ / "tokenizer.json", folder_ / "missing" / "tokenizer.json");
  EXPECT_TRUE(embed_text(service, "dragon").has_value());
  EXPECT_EQ(service.load_attempts(), 2u);
}

TEST_F(EmbeddingServiceTest, TokenizerFailureIsReportedUntilTheFileChanges) {
  use_variant(kTestModels / "affine");
  // The model file stays in place, so the load gets past the session and fails at the tokenizer.
  fs::remove(folder_ / "tokenizer.json");
  EmbeddingService service(folder_);
  const std::string prefix = "tokenizer load " + (folder_ / "tokenizer.json").string() + ": ";
  auto missing = embed_text(service, "dragon");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with(prefix)) << missing.error();
  // Answered from the remembered failure, which is why the count below is still 1.
  EXPECT_FALSE(embed_text(service, "dragon").has_value());
  EXPECT_EQ(service.load_attempts(), 1u);

  // Another tokenizer family is refused by name.
  Json bpe = parse_json(read_text(kTestModels / "affine" / "tokenizer.json")).value();
  bpe["model"]["type"] = "BPE";
  write_text(folder_ / "tokenizer.json", to_compact(bpe));
  auto unsupported = embed_text(service, "dragon");
  ASSERT_FALSE(unsupported.has_value());
  EXPECT_EQ(unsupported.error(),
            prefix + "model: unsupported model type \"BPE\": only WordPiece is supported");
  EXPECT_EQ(service.load_attempts(), 2u);

  // Only the tokenizer file is replaced. One differing stamp is enough for the third load, though
  // the model file is the same as before.
  fs::copy_file(kTestModels / "affine" / "tokenizer.json", folder_ / "tokenizer.json",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(embed_text(service, "dragon").has_value());
  EXPECT_EQ(service.load_attempts(), 3u);
}

TEST_F(EmbeddingServiceTest, SynonymMapIsOptional) {
  use_variant(kTestModels / "affine", /*with_synonyms=*/false);
  EmbeddingService service(folder_);
  auto synonyms = ensure_embedding_model(service);
  ASSERT_TRUE(synonyms.has_value()) << synonyms.error();
  EXPECT_TRUE(synonyms->empty());

  // Reads the shared variant in place, as this test writes nothing to it.
  EmbeddingService with_map(kTestModels / "affine");
  EXPECT_EQ(ensure_embedding_model(with_map).value(), (SynonymMap{{{"orc", "goblin"}}}));
}

TEST_F(EmbeddingServiceTest, ConcurrentFirstUseLoadsOnce) {
  use_variant(kModels);
  EmbeddingService service(folder_);
  constexpr int kThreads = 8;
  // Holds the threads until all eight have arrived, so that their calls overlap the first load.
  std::barrier start(kThreads);
  std::vector<EmbeddingVector> vectors(kThreads);
  std::vector<const LoadedEmbeddingModel*> models(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own element, and the vectors have their full size beforehand,
      // so no lock is needed. A failed embedding leaves an empty vector, which the size check
      // after the join reports.
      vectors[static_cast<std::size_t>(i)] = embed_text(service, "red dragon").value_or(EmbeddingVector{});
      // The raw pointer stays valid after the temporary shared_ptr is gone, because the service
      // itself keeps the model.
      models[static_cast<std::size_t>(i)] = load_embedding_model(service).value().get();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(service.load_attempts(), 1u);
  for (int i = 0; i < kThreads; ++i) {
    // Equal addresses show that the threads share one model instead of holding equal copies.
    EXPECT_EQ(models[static_cast<std::size_t>(i)], models[0]);
    ASSERT_EQ(vectors[static_cast<std::size_t>(i)].size(), kEmbeddingDimensions);
    expect_vector_near(vectors[static_cast<std::size_t>(i)], vectors[0]);
  }
}

TEST_F(EmbeddingServiceTest, GeneratedModelPlacesRelatedTextsTogether) {
  EmbeddingService service(kModels);
  const auto embed = [&](const char* text) { return embed_text(service, text).value(); };
  // The vectors have unit length, so a greater dot product means a smaller angle between two
  // texts.
  const auto dragon = embed("Red Dragon miniature");
  // a synonym, a shared word, and an unrelated text
  EXPECT_GT(dot(dragon, embed("ancient wyrm")), dot(dragon, embed("sci-fi tank")));
  EXPECT_GT(dot(dragon, embed("dragon bust")), dot(dragon, embed("dwarf warrior")));
}

TEST(ObjectEmbeddingText, JoinsPartsAndSynonyms) {
  const SynonymMap map{{{"orc", "goblin"}}};
  const std::vector<std::string> tags = {"fantasy", "orcs"};
  // Both words of the synonym group are appended, although "Orc" already stands in the name.
  EXPECT_EQ(object_embedding_text("Orc", "Acme", "", tags, "", map), "Orc Acme fantasy orcs goblin orc");
  // empty name and producer are kept; an empty pack or description is left out; empty tags stay
  const std::vector<std::string> odd_tags = {"", "x"};
  // The pieces are an empty name, a space, an empty producer, " Pack", a lone space for the empty
  // tag, " x" and " Text". That gives two spaces before "Pack" and two before "x".
  EXPECT_EQ(object_embedding_text("", "", "Pack", odd_tags, "Text", SynonymMap{}), "  Pack  x Text");
  EXPECT_EQ(object_embedding_text("", "", "", {}, "", SynonymMap{}), " ");
}

TEST_F(EmbeddingServiceTest, EmbedsObjectsForTheIndex) {
  use_variant(kTestModels / "affine");
  EmbeddingService service(folder_);
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  log::set_sink([&](log::Level, std::string_view, std::string_view message) {
    std::lock_guard lock(lines_mutex);
    lines.emplace_back(message);
  });

  // The number among the tags, the numeric description and the numeric pack below have the wrong
  // type and must be ignored, leaving "Orc", "fantasy" and "orcs" beside the producer.
  const Json detail = {{"name", "Orc"}, {"tags", {"fantasy", 3, "orcs"}}, {"description", 7}};
  const std::vector<DownloadableEntry> downloadables = {Json{{"pack", 5}}};
  auto vector = embed_object_for_index({"42", "Acme", downloadables, &detail}, service);
  ASSERT_TRUE(vector.has_value());
  expect_vector_near(*vector, affine_expectation("Orc Acme fantasy orcs goblin orc"));

  // No detail: no vector and no message.
  EXPECT_FALSE(embed_object_for_index({"43", "Acme", {}, nullptr}, service).has_value());
  EXPECT_TRUE(lines.empty());

  // Here the detail is present and the model is not, so the missing vector is a failure and must
  // be logged once with the object's id.
  EmbeddingService broken(folder_ / "missing");
  EXPECT_FALSE(embed_object_for_index({"44", "Acme", {}, &detail}, broken).has_value());
  log::set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[refresh_index] embedding failed for object 44: ort load model "))
      << lines[0];
}

TEST(ResolveModelsFolder, LiesBesideTheExecutableWhateverTheCurrentFolder) {
  const auto beside = fs::read_symlink("/proc/self/exe").parent_path() / "models";
  // The current folder belongs to the whole process, so it is saved here and restored for the
  // tests that follow.
  const auto before = fs::current_path();
  fs::current_path("/");
  EXPECT_EQ(resolve_models_folder(), beside);
  fs::current_path(before);
  EXPECT_EQ(resolve_models_folder(), beside);
}

TEST(ResolveModelsFolder, AMissingModelIsReportedOnceWithTheFolder) {
  std::vector<std::string> lines;
  log::set_sink([&](log::Level, std::string_view, std::string_view message) { lines.emplace_back(message); });
  // One folder holds a model and the other does not, so a single line in the log also shows that
  // the first call stayed silent.
  EXPECT_FALSE(warn_if_models_missing(kModels));
  EXPECT_TRUE(warn_if_models_missing("/nonexistent/models"));
  // Cleared before the first ASSERT, which could leave the test while the sink still refers to the
  // local lines.
  log::set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[embedding] no model in /nonexistent/models; search uses full text alone");
}

}  // namespace
}  // namespace qb::catalog
