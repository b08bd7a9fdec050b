#include "settings/telemetry_consent.hpp"

#include <cstdlib>
#include <cstring>

#include "core/json.hpp"
#include "settings/config_path.hpp"
#include "settings/config_text.hpp"

namespace qb::settings {
namespace {

// Walks the document event by event, keeping only what the consent needs. Returning false from
// any event stops the parser and fails the read.
class PartialConfigReader final : public nlohmann::json_sax<Json> {
 public:
  PartialConfig result() const { return result_; }

  bool null() override {
    return scalar([this] { return take(std::nullopt); });
  }
  bool boolean(bool) override {
    return scalar([] { return false; });
  }
  bool number_integer(number_integer_t) override {
    return scalar([] { return false; });
  }
  bool number_unsigned(number_unsigned_t) override {
    return scalar([] { return false; });
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar([] { return false; });
  }
  bool string(string_t& value) override {
    return scalar([&] { return take(value); });
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Container::object); }
  bool start_array(std::size_t) override { return open(Container::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (depth_ != 1) return true;
    consent_is_next_ = key == "telemetryConsent";
    if (!consent_is_next_) return true;
    if (seen_consent_) return false;
    seen_consent_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Container { none, object, array };

  enum class Slot { other, consent, invalid };

  // A value directly inside the top-level container is the consent when its key named it, or
  // when it is the one element of the array form; a second element is invalid.
  Slot slot_of_next_value() {
    if (depth_ != 1) return Slot::other;
    if (top_ == Container::array) return ++array_elements_ > 1 ? Slot::invalid : Slot::consent;
    const bool consent = consent_is_next_;
    consent_is_next_ = false;
    return consent ? Slot::consent : Slot::other;
  }

  template <class Take>
  bool scalar(Take take_value) {
    if (depth_ == 0) return false;  // a bare value is not a configuration
    switch (slot_of_next_value()) {
      case Slot::other:
        return true;
      case Slot::consent:
        return take_value();
      case Slot::invalid:
        return false;
    }
    return false;
  }

  bool take(std::optional<std::string> value) {
    result_.telemetry_consent = std::move(value);
    return true;
  }

  bool open(Container kind) {
    // The consent is text or null, never a container.
    if (depth_ == 0) {
      top_ = kind;
    } else if (slot_of_next_value() != Slot::other) {
      return false;
    }
    return ++depth_ <= kMaxJsonDepth;
  }

  bool close() {
    --depth_;
    return true;
  }

  PartialConfig result_;
  Container top_ = Container::none;
  int depth_ = 0;
  int array_elements_ = 0;
  bool consent_is_next_ = false;
  bool seen_consent_ = false;
};

bool forbids_tracking(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0 || std::strcmp(value, "yes") == 0;
}

}  // namespace

Result<PartialConfig> read_partial_config(std::string_view text) {
  if (auto clean = refuse_nul_byte(text); !clean) return fail(clean.error());
  PartialConfigReader reader;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail("not a configuration document");
  return reader.result();
}

ResolvedConsent resolve_telemetry_consent() {
  if (forbids_tracking("DO_NOT_TRACK") || forbids_tracking("DNT")) return ResolvedConsent::denied;
  auto path = config_file_path();
  if (!path) return ResolvedConsent::unanswered;
  auto text = read_config_text(*path);
  if (!text) return ResolvedConsent::unanswered;
  auto partial = read_partial_config(*text);
  if (!partial || !partial->telemetry_consent) return ResolvedConsent::unanswered;
  if (*partial->telemetry_consent == "granted") return ResolvedConsent::granted;
  if (*partial->telemetry_consent == "denied") return ResolvedConsent::denied;
  return ResolvedConsent::unanswered;
}

ResolvedConsent process_telemetry_consent() {
  static const ResolvedConsent consent = resolve_telemetry_consent();
  return consent;
}

}  // namespace qb::settings
