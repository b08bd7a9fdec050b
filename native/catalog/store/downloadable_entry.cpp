#include "catalog/store/downloadable_entry.hpp"

#include "core/scalar_sax.hpp"

namespace qb::catalog {
namespace {

// Keeps the document's scalars at the top or one level down; whatever lies inside a nested object
// or array is passed over, the nested value itself kept empty so that its type still shows.
class TopLevelMembers final : public ScalarSax {
 public:
  Json take() && { return std::move(head_); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    head_ = nullptr;
    return false;
  }

 private:
  bool scalar(Json value) override { return put(std::move(value)); }
  bool put(Json value) {
    if (depth_ == 0) {
      head_ = std::move(value);
    } else if (depth_ == 1 && head_.is_object()) {
      // A member written twice keeps its last value, as in a parsed document.
      head_[key_] = std::move(value);
    }
    return true;
  }
  bool open(Json empty) {
    put(std::move(empty));
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  Json head_;
  int depth_ = 0;
  std::string key_;
};

}  // namespace

Json downloadable_entry_head(std::string_view text) {
  TopLevelMembers members;
  if (!Json::sax_parse(text.begin(), text.end(), &members)) return nullptr;
  return std::move(members).take();
}

}  // namespace qb::catalog
