#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/embedding/embedding_vector.hpp"
#include "catalog/embedding/synonyms.hpp"
#include "catalog/store/downloadable_entry.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The model, tokenizer and synonym map once loaded; shared by every operation using them.
struct LoadedEmbeddingModel;

const SynonymMap& loaded_synonyms(const LoadedEmbeddingModel& model);

// Turns texts into `EmbeddingVector`s with the sentence-embedding model of the models folder
// ("model.onnx", "tokenizer.json", optional "synonym_map.json"). The files are read on first use
// and kept for the rest of the process; callers that arrive during the first load wait for it
// instead of loading again. A failed load is remembered, and answered at once, until the model
// or tokenizer file changes. Inference runs one text at a time process-wide.
class EmbeddingService {
 public:
  explicit EmbeddingService(std::filesystem::path models_folder);
  ~EmbeddingService();
  EmbeddingService(const EmbeddingService&) = delete;
  EmbeddingService& operator=(const EmbeddingService&) = delete;

  const std::filesystem::path& models_folder() const;

  // How many times the files were actually read (diagnostics; a stored model or a remembered
  // failure answers without reading).
  std::uint64_t load_attempts() const;

 private:
  friend Result<std::shared_ptr<const LoadedEmbeddingModel>> load_embedding_model(EmbeddingService& service);
  struct State;
  std::unique_ptr<State> state_;
};

// The models folder the application uses: "models" beside the executable, like the native
// libraries it loads, so it is found whatever folder the application was started in (a desktop
// launcher starts it in HOME). Only when the executable's path cannot be read: "models" in the
// current folder, or the relative path "models".
std::filesystem::path resolve_models_folder();

// Logs one warning naming `folder` when it holds no model; true then. Search then ranks by full
// text alone.
bool warn_if_models_missing(const std::filesystem::path& folder);

Result<std::shared_ptr<const LoadedEmbeddingModel>> load_embedding_model(EmbeddingService& service);

// A copy of the loaded synonym map, loading the model first if needed.
Result<SynonymMap> ensure_embedding_model(EmbeddingService& service);

// The unit vector of `text`, embedded as given (no prefix, no trimming, case kept).
Result<EmbeddingVector> embed_text(EmbeddingService& service, std::string_view text);

// The descriptive text of a catalog object: name and producer always, the pack when not empty,
// every tag, the description when not empty, then the synonyms that name, pack and tags call up.
std::string object_embedding_text(std::string_view name, std::string_view producer, std::string_view pack,
                                  std::span<const std::string> tags, std::string_view description,
                                  const SynonymMap& synonyms);

Result<EmbeddingVector> embedding_text_for_object(EmbeddingService& service, std::string_view name,
                                                  std::string_view producer, std::string_view pack,
                                                  std::span<const std::string> tags,
                                                  std::string_view description);

// What the refresh knows of one fetched object that its embedding needs.
struct FetchedObjectView {
  std::string_view object_id;
  std::string_view producer;
  std::span<const DownloadableEntry> downloadables;  // in index order
  const Json* detail = nullptr;  // the `ObjectDetail` document; null when none was fetched
};

// The object's vector for the index, or none: without a detail document silently, and on any
// failure after logging it (the object is then indexed without a vector).
std::optional<EmbeddingVector> embed_object_for_index(const FetchedObjectView& object,
                                                      EmbeddingService& service);

}  // namespace qb::catalog
