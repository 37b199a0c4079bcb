/*
 * Answers 200 with a compiled-in HTML document whose policy permits inline script and style, but
 * connections only to its own origin.
 */
#include "setup_page.hpp"

#include "setup_page_document.hpp"

namespace tarvelo {

void setupPage(answer& out) {
  out.status = 200;
  out.set("Content-Type", "text/html; charset=utf-8");
  out.set("Content-Security-Policy",
          "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
          "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  out.body = std::string(setupPageHtml);
}

}  // namespace tarvelo
