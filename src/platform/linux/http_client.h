#pragma once
// The HTTPS client with a certificate-authority file of its own in place of the system store, for
// tests against a local server with a self-signed certificate; and with libcurl looked for under
// another name, for tests of a system without it.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/http.h"

namespace qado::platform::linux_desktop {

// The runtime library of the libcurl4 package, opened at the first transfer.
inline constexpr const char* CURL_LIBRARY = "libcurl.so.4";

std::unique_ptr<HttpClient> make_http_client_with_ca(const std::filesystem::path& ca_file,
                                                     std::string library = CURL_LIBRARY);

}  // namespace qado::platform::linux_desktop
