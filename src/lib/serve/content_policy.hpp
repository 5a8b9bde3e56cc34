#pragma once
// The program's content security policies, in one place: the window's (the page and, by inheritance,
// every frame the page builds from blob: addresses, the reader's chapter frames among them) and the one
// of answers for the open book's files.

#include <string_view>

namespace app::lib {

// The window's policy, sent with every HTML file of the page; the shell adds the script hashes and a
// nonce made anew for every load of the page (`kScriptNoncePlaceholder`). Scripts run only from the
// page's own origin, by hash, or with that nonce: no inline script, no eval, no remote script and no blob:
// address. The reader builds each chapter's frame as a blob: document of the page, which inherits this
// policy; the scripts the reading toolkit puts into such a frame carry the page's nonce, and the frame
// adds a policy of its own that admits those alone, so nothing a book names runs there.
inline constexpr std::string_view kWindowPolicy =
    "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self'; "
    "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'";

// The text in the page's HTML that stands for the nonce: every occurrence becomes the load's nonce, which
// is also added to script-src.
inline constexpr std::string_view kScriptNoncePlaceholder = "__vv_script_nonce__";

// Every answer for the open book that has headers carries this policy. It governs a document that is
// loaded straight from the book's address (a frame or an object a chapter nests, a chapter opened on its
// own): such a document runs no script and embeds no plug-in. The chapters the reader shows are not such
// documents (the page builds them, see kWindowPolicy).
inline constexpr std::string_view kBookContentPolicy =
    "script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

}  // namespace app::lib
