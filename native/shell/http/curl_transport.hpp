#pragma once

#include <string>

#include "shell/http/http_transport.hpp"

namespace qb::shell::http {

struct CurlOptions {
  // The shipped clients speak https only, with the peer and host name verified. Tests point a
  // client at a plain-http server on 127.0.0.1; nothing else ever sets this.
  bool allow_plain_http = false;
  // Redirects are followed within the allowed protocols, at most this many hops.
  long max_redirects = 5;
  std::string user_agent = "quillbox/0.1.0";
};

// libcurl, one easy handle per request. TLS is always verified.
class CurlTransport : public Transport {
 public:
  explicit CurlTransport(CurlOptions options = {});
  Status stream(const Request& request, const ResponseStart& on_start,
                const ResponseChunk& on_chunk) override;

 private:
  CurlOptions options_;
};

}  // namespace qb::shell::http
