#pragma once
// The notice window as the program makes it, and the scheme handler that serves the program's own
// embedded pages into it.
#include <string>
#include <string_view>
#include <utility>

#include "config/assets.h"
#include "platform/web_windows.h"

namespace qado::testing {

inline platform::WebWindowOptions program_toast_window() {
  platform::WebWindowOptions toast;
  toast.label = "toast";
  toast.page = "toast.html";
  toast.title = "qado-notice";
  toast.size = {360, 132};
  toast.resizable = false;
  toast.decorated = false;
  toast.transparent = true;
  toast.always_on_top = true;
  toast.skip_taskbar = true;
  toast.shadow = false;
  toast.focus_on_show = false;
  toast.popup = true;
  return toast;
}

// The table must outlive the handler.
inline auto program_pages(const config::AssetTable& assets) {
  return [&assets](std::string_view path) {
    platform::SchemeResponse response;
    auto answer = config::answer_request(assets, config::content_security_policy(), path);
    if (!answer) return response;
    response.body = std::move(answer->bytes);
    response.content_type = std::string(answer->content_type);
    if (answer->content_security_policy)
      response.headers.emplace_back("Content-Security-Policy", *answer->content_security_policy);
    return response;
  };
}

}  // namespace qado::testing
