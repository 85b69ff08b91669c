#pragma once
// The HTTPS client with a certificate-authority file of its own in place of the system store, for
// tests against a local server with a self-signed certificate.
#include <filesystem>
#include <memory>

#include "platform/http.h"

namespace qado::platform::linux_desktop {

std::unique_ptr<HttpClient> make_http_client_with_ca(const std::filesystem::path& ca_file);

}  // namespace qado::platform::linux_desktop
