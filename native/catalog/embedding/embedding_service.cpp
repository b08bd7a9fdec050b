/*
 * Turns texts into normalised vectors: the tokenizer splits a text into ids, an ONNX session runs
 * them, and the output is pooled and scaled. The embedding calls first pass through
 * load_embedding_model(), which loads under load_mutex and then hands out the same shared model,
 * or repeats a remembered error while the files' stamps stay equal. A second mutex, inside the
 * loaded model, admits one inference at a time, so a run does not hold up callers that only need
 * the synonyms. Exceptions from loading and running become Result errors like the others.
 */
#include "catalog/embedding/embedding_service.hpp"

#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "catalog/embedding/onnx_runtime.hpp"
#include "catalog/embedding/onnx_session.hpp"
#include "catalog/embedding/tokenizer/tokenizer.hpp"
#include "catalog/store/downloadable_document.hpp"
#include "core/log.hpp"

namespace qb::catalog {

// load_files() initialises the fields by position, so their order here must match the initialiser
// there.
struct LoadedEmbeddingModel {
  tokenizer::Tokenizer tokenizer;
  // Runs change the session's internal state: one at a time, each holding the mutex until its
  // vector is complete.
  mutable onnx::Session session;
  mutable std::mutex session_mutex;
  SynonymMap synonyms;
};

const SynonymMap& loaded_synonyms(const LoadedEmbeddingModel& model) { return model.synonyms; }

namespace {

constexpr const char* kEmbeddingLog = "qb::catalog::embedding";
constexpr int kIntraOpThreads = 4;

// Identifies one version of a file: a replaced, rewritten, created or removed file compares
// unequal.
struct FileStamp {
  // False when stat() fails, with the other fields at zero, so two stamps of a missing file
  // compare equal and differ from that of a file that exists.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  // The inode's change time moves even when a tool restores the modification time, so a rewrite of
  // equal size can still be noticed.
  std::int64_t changed_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  const auto ns = [](const timespec& t) {
    // Joins seconds and nanoseconds in one integer: 2 s and 5 ns become 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return {true, info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  // On Linux a folder can be opened as a stream and fail only when read, so folders are refused
  // first with a message of their own.
  if (std::filesystem::is_directory(path, error)) return fail("is a folder");
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(std::error_code(errno, std::generic_category()).message());
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return fail("read error");
  return std::move(contents).str();
}

// Opens the session before reading the tokenizer, so when both files are missing the error names
// the model. The first failure returns at once, and what was created so far is released by its
// owners.
Result<std::shared_ptr<LoadedEmbeddingModel>> load_files(const std::filesystem::path& folder) {
  const auto model_path = folder / "model.onnx";
  const auto tokenizer_path = folder / "tokenizer.json";

  // The session takes its settings from these options when it is created, so both must be set
  // before that.
  auto options = onnx::SessionOptions::create();
  if (!options) return fail("ort session builder: " + options.error());
  if (auto set = options->set_graph_optimization_level(ORT_ENABLE_LAYOUT); !set) {
    return fail("ort optimization level: " + set.error());
  }
  if (auto set = options->set_intra_op_threads(kIntraOpThreads); !set) {
    return fail("ort intra threads: " + set.error());
  }
  auto session = onnx::Session::create(model_path, *options);
  if (!session) return fail("ort load model " + model_path.string() + ": " + session.error());

  auto tokenizer_text = read_file(tokenizer_path);
  if (!tokenizer_text)
    return fail("tokenizer load " + tokenizer_path.string() + ": " + tokenizer_text.error());
  auto tokenizer = tokenizer::Tokenizer::from_json(*tokenizer_text);
  if (!tokenizer) return fail("tokenizer load " + tokenizer_path.string() + ": " + tokenizer.error());

  // Built in place: the session mutex cannot move.
  return std::shared_ptr<LoadedEmbeddingModel>(
      new LoadedEmbeddingModel{std::move(*tokenizer), std::move(*session), {}, load_synonym_map(folder)});
}

}  // namespace

struct EmbeddingService::State {
  std::filesystem::path folder;
  // Guards model and failure. load_attempts is atomic instead, so it can be read while a long load
  // holds this lock.
  std::mutex load_mutex;
  std::shared_ptr<const LoadedEmbeddingModel> model;  // set once, never replaced
  // The error of the last failed load, with the stamps both files had just before it.
  struct Failure {
    std::string error;
    FileStamp model;
    FileStamp tokenizer;
  };
  std::optional<Failure> failure;
  std::atomic<std::uint64_t> load_attempts{0};
};

EmbeddingService::EmbeddingService(std::filesystem::path models_folder) : state_(std::make_unique<State>()) {
  state_->folder = std::move(models_folder);
  onnx::disable_runtime_telemetry();
}

// Defined here because unique_ptr can only delete State where the type is complete.
EmbeddingService::~EmbeddingService() = default;

const std::filesystem::path& EmbeddingService::models_folder() const { return state_->folder; }

std::uint64_t EmbeddingService::load_attempts() const { return state_->load_attempts.load(); }

std::filesystem::path resolve_models_folder() {
  std::error_code error;
  // The link names the running binary: /opt/app/bin/tool gives /opt/app/bin/models.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable.is_absolute()) return executable.parent_path() / "models";
  const auto current = std::filesystem::current_path(error);
  if (error) return "models";
  return current / "models";
}

bool warn_if_models_missing(const std::filesystem::path& folder) {
  std::error_code error;
  // With an error code this check does not throw but answers false, so an unreachable folder
  // counts as one without a model.
  if (std::filesystem::is_regular_file(folder / "model.onnx", error)) return false;
  log::warn(kEmbeddingLog, "[embedding] no model in " + folder.string() + "; search uses full text alone");
  return true;
}

Result<std::shared_ptr<const LoadedEmbeddingModel>> load_embedding_model(EmbeddingService& service) {
  EmbeddingService::State& state = *service.state_;
  // Held through the load: callers arriving meanwhile wait and take the stored model, so the
  // files are read once however many searches start together.
  std::lock_guard lock(state.load_mutex);
  // A stored model is returned without looking at the stamps, so files replaced after a successful
  // load have no effect on this service.
  if (state.model) return state.model;
  // Stamps are taken before reading, so a file that changes during a failed load is read again.
  const FileStamp model_stamp = stamp_of(state.folder / "model.onnx");
  const FileStamp tokenizer_stamp = stamp_of(state.folder / "tokenizer.json");
  // Both stamps must match, so a change to either file is enough for a new try. The synonym map
  // has no stamp, and changing it alone causes none.
  if (state.failure && state.failure->model == model_stamp && state.failure->tokenizer == tokenizer_stamp) {
    return fail(state.failure->error);
  }
  // Counted before the load, so failed attempts are included.
  ++state.load_attempts;
  // The lambda turns an exception into an ordinary failure, so a load that throws is remembered
  // with its stamps like one that returns an error.
  Result<std::shared_ptr<LoadedEmbeddingModel>> loaded =
      [&]() -> Result<std::shared_ptr<LoadedEmbeddingModel>> {
    try {
      return load_files(state.folder);
    } catch (const std::exception& e) {
      return fail(std::string("ort load model ") + (state.folder / "model.onnx").string() + ": " + e.what());
    }
  }();
  if (!loaded) {
    state.failure = EmbeddingService::State::Failure{loaded.error(), model_stamp, tokenizer_stamp};
    return fail(loaded.error());
  }
  state.failure.reset();
  state.model = std::move(*loaded);
  return state.model;
}

Result<SynonymMap> ensure_embedding_model(EmbeddingService& service) {
  auto model = load_embedding_model(service);
  if (!model) return fail(model.error());
  return (*model)->synonyms;
}

namespace {

Result<EmbeddingVector> run_model(const LoadedEmbeddingModel& model, std::string_view text) {
  auto encoding = model.tokenizer.encode(text);
  if (!encoding) return fail("tokenize: " + encoding.error());

  const std::size_t n = encoding->ids.size();
  std::vector<std::int64_t> ids(encoding->ids.begin(), encoding->ids.end());
  std::vector<std::int64_t> mask(encoding->attention_mask.begin(), encoding->attention_mask.end());
  // A single text forms one segment, so its token types are all zero. The list must be as long as
  // the ids.
  std::vector<std::int64_t> types(n, 0);
  auto ids_tensor = onnx::Int64Tensor::create(std::move(ids));
  if (!ids_tensor) return fail("ort tensor: " + ids_tensor.error());
  auto mask_tensor = onnx::Int64Tensor::create(std::move(mask));
  if (!mask_tensor) return fail("ort tensor: " + mask_tensor.error());
  auto types_tensor = onnx::Int64Tensor::create(std::move(types));
  if (!types_tensor) return fail("ort tensor: " + types_tensor.error());
  // The inputs hold pointers, so the three tensors must stay alive until run() returns.
  const onnx::NamedInput inputs[] = {
      {"input_ids", &*ids_tensor}, {"attention_mask", &*mask_tensor}, {"token_type_ids", &*types_tensor}};

  // Tokenizing and building the tensors are done before the lock, so concurrent callers wait only
  // for the session itself.
  std::lock_guard lock(model.session_mutex);
  auto output = model.session.run(inputs);
  if (!output) return fail("ort run: " + output.error());
  auto floats = onnx::Session::read_floats(std::move(*output));
  if (!floats) return fail("extract tensor: " + floats.error());
  // The mask goes along so that pooling can leave padding tokens out of the mean.
  return pool_and_normalize(floats->data, floats->shape, encoding->attention_mask);
}

}  // namespace

Result<EmbeddingVector> embed_text(EmbeddingService& service, std::string_view text) {
  auto model = load_embedding_model(service);
  if (!model) return fail(model.error());
  try {
    return run_model(**model, text);
  } catch (const std::exception& e) {
    return fail(std::string("ort run: ") + e.what());
  }
}

// Parts are joined by single spaces, and an empty one among name, producer and tags still adds its
// space. "Orc", "Acme" and the tags "fantasy" and "orcs" give "Orc Acme fantasy orcs", followed by
// the synonyms.
std::string object_embedding_text(std::string_view name, std::string_view producer, std::string_view pack,
                                  std::span<const std::string> tags, std::string_view description,
                                  const SynonymMap& synonyms) {
  std::string text(name);
  text += ' ';
  text += producer;
  if (!pack.empty()) (text += ' ') += pack;
  for (const std::string& tag : tags) (text += ' ') += tag;
  if (!description.empty()) (text += ' ') += description;

  // Producer and description are left out of the lookup text, so their words call up no synonyms.
  // An empty pack leaves two spaces in a row here: "Orc  fantasy orcs".
  std::string synonym_source(name);
  (synonym_source += ' ') += pack;
  synonym_source += ' ';
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) synonym_source += ' ';
    synonym_source += tags[i];
  }
  for (const std::string& word : expand_synonyms(synonyms, synonym_source)) (text += ' ') += word;
  return text;
}

Result<EmbeddingVector> embedding_text_for_object(EmbeddingService& service, std::string_view name,
                                                  std::string_view producer, std::string_view pack,
                                                  std::span<const std::string> tags,
                                                  std::string_view description) {
  // Needed here only for the synonyms. embed_text() asks for the model again and by then gets the
  // stored one without reading files.
  auto model = load_embedding_model(service);
  if (!model) return fail(model.error());
  return embed_text(service,
                    object_embedding_text(name, producer, pack, tags, description, (*model)->synonyms));
}

namespace {

// The result points into the document, which must outlive it. A missing key, a value that is not a
// string and a document that is not an object all count as empty text.
std::string_view string_field(const Json& document, const char* key) {
  if (!document.is_object()) return {};
  const auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

std::optional<EmbeddingVector> embed_object_for_index(const FetchedObjectView& object,
                                                      EmbeddingService& service) {
  if (object.detail == nullptr) return std::nullopt;
  const Json& detail = *object.detail;
  std::vector<std::string> tags;
  if (detail.is_object()) {
    if (auto it = detail.find("tags"); it != detail.end() && it->is_array()) {
      for (const Json& tag : *it) {
        // Other types are dropped one by one: "fantasy", 3, "orcs" leaves "fantasy" and "orcs".
        if (tag.is_string()) tags.push_back(tag.get<std::string>());
      }
    }
  }
  // Only the first downloadable supplies the pack. The parsed entry is kept in a local because
  // pack is a view into it and is used until the embedding call returns.
  const Json first_file =
      object.downloadables.empty() ? Json() : downloadable_entry_head(object.downloadables.front().text);
  const std::string_view pack = string_field(first_file, downloadable_document::kPack);
  auto vector = embedding_text_for_object(service, string_field(detail, "name"), object.producer, pack, tags,
                                          string_field(detail, "description"));
  if (!vector) {
    log::error(kEmbeddingLog, "[refresh_index] embedding failed for object " + std::string(object.object_id) +
                                  ": " + vector.error());
    return std::nullopt;
  }
  return std::move(*vector);
}

}  // namespace qb::catalog
