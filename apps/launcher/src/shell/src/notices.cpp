// The launcher's own licence notices, shown on the System page.
#include "lrk/shell/commands.hpp"

namespace lrk::shell {

// licenses() starts its answer with this text and, when the engine's notices can be read, appends
// a separator that opens with two line breaks. The literal already ends with one. The content
// begins right after the opening parenthesis, so the heading comes first with no blank line above
// it. A closing parenthesis followed by a double quote would end the literal early, so no line may
// contain that pair.
const std::string_view NOTICES_TEXT = R"(# Larkspur

Larkspur is free software. Its licence text is in LICENSE.txt beside the program.

## Built on

| Project | Use | Licence |
|---|---|---|
| GTK 3 | the window | LGPL-2.1-or-later |
| WebKitGTK | the pages' view | LGPL-2.1 and BSD-2-Clause |
| nlohmann/json | JSON | MIT |
| {fmt} | text formatting | MIT |
| OpenSSL | SHA-256, secure connections | Apache-2.0 |
| libcurl | downloads and the release service | curl |
| libzip | update packages | BSD-3-Clause |
| zlib | compressed data | Zlib |
| Zstandard | game package contents | BSD-3-Clause |
| Brotli | the embedded pages | MIT |
| SDL 3 | gamepads (loaded when present) | Zlib |
| libusb | gamepads (loaded when present) | LGPL-2.1-or-later |
| Vulkan loader | graphics device report (loaded when present) | Apache-2.0 |
| Svelte | the pages | MIT |
| Inter, Cinzel | the pages' fonts | OFL-1.1 |

The build engine and the projects it is built on are listed in the engine's own notices.

## Trademarks

All trademarks belong to their owners. Larkspur contains no code, data or assets of the game's
publisher or of the console's maker, and is not affiliated with or endorsed by them. It works
only with game files that the player provides from their own copy.
)";

}  // namespace lrk::shell
