// Writes the seed inputs of every fuzz target into <folder>/<target>/: packages from nupgen,
// release packages from the zip tool as the updater's tests make them, and the records the
// launcher writes itself, each made by the project's own writers where it has one.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "lrk/config/config.hpp"
#include "lrk/ini/ini.hpp"
#include "lrk/nup/profile.hpp"
#include "lrk/nupgen/nupgen.hpp"
#include "lrk/nupgen/sample_game.hpp"
#include "lrk/update/install.hpp"
#include "package_maker.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lrk;

// Makes the seeds in memory, archives aside, and hands them to one shared SeedWriter, which files
// them under their target's name. Archives are zipped in a work folder on disk and read back as
// bytes. A failure the stream reports only sets a flag, so the remaining seeds are still made, and
// main joins that flag with the archive result into the exit code.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : m_root(std::move(root)) {}

  // A second run replaces seeds of the same name and leaves other files alone. A failed open
  // leaves the stream bad, so the check after the write catches it too; a folder that cannot be
  // made throws instead.
  void write(std::string_view target, std::string_view name, std::string_view bytes) {
    const fs::path folder = m_root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
      m_failed = true;
    }
  }

  bool failed() const { return m_failed; }
  const fs::path& root() const { return m_root; }

 private:
  fs::path m_root;
  bool m_failed = false;
};

// Small packages with every kind of record: two packages, meta blocks, nested folders, stored
// and Zstandard contents, an ExeFS "main" whose header holds a build id.
std::vector<std::pair<std::string, nupgen::NupSpec>> small_packages() {
  using nupgen::Compression;
  using nupgen::Content;
  // 96 bytes: the magic in 0..3, zeros, then the id bytes 0xA0 to 0xBF in 0x40..0x5F, ending
  // exactly at the header's last byte.
  std::string main_header(0x60, '\0');
  main_header.replace(0, 4, "NSO0");
  for (std::size_t i = 0; i < 32; ++i) main_header[0x40 + i] = static_cast<char>(0xA0 + i);
  const std::string build_id(32, '\x5A');

  nupgen::PackageSpec base;
  base.title_id = nupgen::sample_game_title_id;
  base.exefs = nupgen::FolderSpec{
      "exefs",
      {{"main", Content::of(main_header + std::string(160, 'm'))},
       {"main.npdm", Content::of(std::string(64, 'n')), Compression::Zstd}},
      {}};
  // The file leaf lies at deep/er/leaf, and deep holds no file of its own, so a walk has to pass
  // through a folder without files to find it.
  base.romfs = nupgen::FolderSpec{
      "romfs",
      {{"readme.txt", Content::of("hello\n")}},
      {{"data", {{"table.bin", Content::of(std::string(300, 't')), Compression::Zstd}}, {}},
       {"deep", {}, {{"er", {{"leaf", Content::of("leaf")}}, {}}}}}};
  base.meta = nupgen::meta_entry(1, "ab") + nupgen::meta_entry(7, build_id) +
              nupgen::meta_entry(4, "1.0.0");

  nupgen::PackageSpec update;
  update.title_id = nupgen::sample_game_title_id | 0x800;
  update.kind = 1;
  update.version = nupgen::sample_game_update_version;
  // Here main is the bare 96-byte header, so the id bytes end where the content ends; in base 160
  // more bytes follow.
  update.exefs = nupgen::FolderSpec{
      "exefs", {{"main", Content::of(main_header), Compression::Zstd}}, {}};

  nupgen::NupSpec both;
  both.packages = {base, update};
  nupgen::NupSpec stored_only;
  stored_only.packages = {base};
  // This is a copy of base, so the package in both keeps its compressed main.npdm. Only the ExeFS
  // is switched: table.bin in the RomFS stays Zstandard.
  for (auto& file : stored_only.packages[0].exefs->files) file.compression = Compression::Stored;
  nupgen::NupSpec update_only;
  update_only.packages = {update};
  return {{"base-and-update.nup", both}, {"base-stored.nup", stored_only},
          {"update.nup", update_only}};
}

void write_nup_seeds(SeedWriter& seeds) {
  for (const auto& [name, spec] : small_packages()) {
    seeds.write("nup", name, nupgen::to_bytes(nupgen::plan(spec)));
  }
}

void write_json_seeds(SeedWriter& seeds) {
  const std::string profile(nup::builtin_profile_text());
  const std::string sample_profile = nupgen::sample_game_profile();
  seeds.write("profile", "builtin.json", profile);
  seeds.write("profile", "sample-game.json", sample_profile);

  Config config;
  // Written before any field is set, so it holds the defaults; full.json comes from the same
  // object after the assignments below.
  seeds.write("config", "default.json", config_to_json_text(config));
  config.nup = "/home/player/games/base.nup";
  config.update_nup = "/home/player/games/update.nup";
  config.output = "game";
  config.ui.language = "it";
  config.ui.jobs = 4;
  config.ui.rate_unlock = true;
  const std::string config_text = config_to_json_text(config);
  seeds.write("config", "full.json", config_text);
  seeds.write("config", "as-array.json",
              R"(["/a.nup", null, null, "out", ["en", true, false, 2, false]])");

  const std::string build_info = testing::release_files("0.2.0-rc.1+b5")["build-info.json"];
  seeds.write("build_info", "build-info.json", build_info);

  // Doubled braces are fmt's escape for literal ones. The 64 a's, 64 b's and size 4096 equal the
  // identity compiler_json_fuzz compares with, so change both together; the update's entry differs
  // from it only in its size, 8192.
  const std::string compiler = fmt::format(
      R"({{"status":"complete","nup":"/games/base.nup","update_nup":"/games/update.nup",)"
      R"("nup_identity":{{"header":"{0}","toc":"{1}","size":4096,)"
      R"("update":{{"header":"{0}","toc":"{1}","size":8192}}}},"rate_unlock":true}})",
      std::string(64, 'a'), std::string(64, 'b'));
  seeds.write("compiler_json", "sorel-compiler.json", compiler);
  seeds.write("compiler_json", "incomplete.json", R"({"status":"building","nup":"x.nup"})");

  std::string plan_text;
  if (auto plan = update::write_plan({"/opt/larkspur", 4242})) plan_text = *plan;
  seeds.write("plan", "plan.json", plan_text);
  seeds.write("plan", "as-array.json", R"(["/opt/larkspur", 4242])");

  // Three shapes: a full release, a draft without assets, and a release given by position whose
  // asset has null where the first has its digest.
  const std::string releases =
      R"([{"tag_name":"v0.3.0","draft":false,"assets":[{"name":"Larkspur-v0.3.0-Linux-x64.zip",)"
      R"("url":"https://api.example/repos/o/larkspur/releases/assets/5","size":1234,)"
      R"("digest":"sha256:)" + std::string(64, 'c') + R"("}]},)"
      R"({"tag_name":"v0.2.0-rc.1","draft":true,"assets":[]},)"
      R"(["v0.1.0",false,[["Larkspur-v0.1.0-Linux-x64.zip","u",7,null]]]])";
  seeds.write("release_list", "releases.json", releases);

  seeds.write("bridge_args", "listen.json",
              R"({"cmd":"plugin:event|listen","args":{"event":"prepare-progress","handler":3}})");
  seeds.write("bridge_args", "dialog.json",
              R"({"cmd":"plugin:dialog|open","args":{"options":{"title":"Base game",)"
              R"("filters":[{"name":"NUP","extensions":["nup"]}],"multiple":false}}})");
  // Text, integer, fraction, list, boolean and null, to suit the different typed readers.
  // bridge_args_fuzz also asks for the keys it finds in the message, so scale, paths and enabled
  // are read although its fixed list lacks them.
  seeds.write("bridge_args", "command.json",
              R"({"cmd":"set_setting","args":{"key":"msaa","value":4,"scale":1.5,)"
              R"("paths":["a","b"],"enabled":true,"label":null}})");

  // The strict reader sees every record above.
  for (const auto& [name, text] :
       {std::pair{"profile.json", sample_profile}, std::pair{"config.json", config_text},
        std::pair{"compiler.json", compiler}, std::pair{"releases.json", releases},
        std::pair{"plan.json", plan_text}}) {
    seeds.write("json", name, text);
  }
}

void write_text_seeds(SeedWriter& seeds) {
  ini::IniDoc doc = ini::ini_parse("; written by the game\n[Video]\nwidth = 1920\n\n[Input]\n");
  ini::ini_set(doc, "sorel_vsync", "true", "Video");
  ini::ini_set(doc, "FENN_DEADZONE", "\"0.15\"", "Input");
  // The text parsed above has no [Graphics] section, so this key is set in one that does not exist
  // yet.
  ini::ini_set(doc, "msaa", "4", "Graphics");
  seeds.write("ini", "sorel.ini", ini::ini_text(doc));
  doc.crlf = true;
  ini::ini_remove(doc, "width");
  seeds.write("ini", "crlf.ini", ini::ini_text(doc));

  // [17/240] has the brackets of a stage marker but a total other than 6, and [3/6] comes twice,
  // so a repeated marker is covered as well.
  seeds.write("progress", "build.txt",
              "[1/6] Checking the game files\n"
              "ExeFS 5 files, RomFS 12 files\n"
              "[2/6] Extracting the game code\n"
              "[3/6] Preparing the game resources\n"
              "RomFS 3/12, 0.4 MB\n"
              "RomFS 12/12, 1.9 MB\n"
              "[3/6] Installing DLC\n"
              "[4/6] Translating the ARM64 code to C\n"
              "emitted 512/2048 functions\n"
              "[5/6] Compiling for your PC\n"
              "[17/240] cc -O2 fn_0017.c\n"
              "[240/240] link sorel\n"
              "[6/6] Shaders and settings\n"
              "BUILD COMPLETE in 12.5s\n");
  // A sign, a carriage return, a zero total, a space inside the brackets and bytes that are not
  // UTF-8. 9/3 would give 3, outside the 0..1 that progress_fuzz demands of a counter.
  seeds.write("progress", "odd.txt", "[+03/6] x\r\nRomFS 1/0,\n[ 5/6]\nemitted 9/3 \n\xff\xfe\n");

  // A line feed splits the input into the two versions semver_fuzz compares. alpha.10 follows
  // alpha.9 by number, though not as text; +001 and +1 differ only in build metadata, which
  // precedence ignores; 18446744073709551615 is the largest unsigned 64-bit value.
  for (const auto& [name, text] :
       {std::pair{"plain", "0.2.0"}, std::pair{"pre", "1.0.0-rc.1+build.5"},
        std::pair{"two", "1.2.3-alpha.10\n1.2.3-alpha.9"}, std::pair{"build", "2.0.0+001\n2.0.0+1"},
        std::pair{"big", "18446744073709551615.0.0-x-y.0\n18446744073709551615.0.0"}}) {
    seeds.write("semver", name, text);
  }
}

// A base address, a line feed, and a Location value of a redirect from it.
void write_url_seeds(SeedWriter& seeds) {
  // In dots, the Location climbs from /a/b/ to the root and goes down to d, so by the usual rules
  // the path becomes /d/. network-path names another host but no scheme, and query is a bare ?new
  // once its blanks are trimmed.
  for (const auto& [name, text] : {
           std::pair{"storage", "https://api.github.com/repos/larkspur-project/larkspur/releases/"
                                "latest\nhttps://objects.githubusercontent.com/x/y?sig=a%2Fb&e=1"},
           std::pair{"absolute-path", "https://127.0.0.1:8443/api/releases?page=2\n"
                                      "/download/v0.2.0/Larkspur-v0.2.0-Linux-x64.zip"},
           std::pair{"dots", "https://[::1]:443/a/b/c?x=1#f\n../../d/./e/..?q#frag"},
           std::pair{"network-path", "http://user:pw@Host.Example:0080/p\n//other.example:99"},
           std::pair{"query", "HTTPS://h/a/b?old\n \t?new\t"},
       }) {
    seeds.write("url", name, text);
  }
}

bool write_archive_seeds(SeedWriter& seeds) {
  const fs::path work = seeds.root() / ".work";
  // update_archive_fuzz passes this same tag to extract_update, so the two change together.
  const std::string tag = "v0.2.0";
  struct Variant {
    std::string name;
    testing::PackageSpec spec;
  };
  // zip stores files this small; a longer notice makes it deflate one.
  testing::PackageFiles deflated = testing::release_files("0.2.0");
  for (int line = 0; line < 40; ++line) deflated["licenses/notices.txt"] += "licence text\n";
  std::vector<Variant> variants;
  variants.push_back({"release.zip", {testing::release_files("0.2.0"), {}, {}, {}}});
  variants.push_back({"deflate.zip", {deflated, {}, {}, {}}});
  // Of the zip options here and below, -fz forces zip64 records, -0 stores without compression,
  // and -y keeps a symbolic link as a link instead of following it.
  variants.push_back({"zip64.zip", {deflated, {}, {}, {"-fz"}}});
  variants.push_back({"stored.zip", {deflated, {}, {}, {"-0"}}});
  variants.push_back(
      {"link.zip", {testing::release_files("0.2.0"), {{"README.txt.lnk", "../../x"}}, {}, {"-y"}}});
  variants.push_back({"outside.zip", {testing::release_files("0.2.0"), {}, {{"extra.txt", "x"}}, {}}});
  bool ok = true;
  for (const Variant& variant : variants) {
    const fs::path archive = work / variant.name;
    if (!testing::make_package(work / "tree", archive, tag, variant.spec)) {
      std::fprintf(stderr, "zip failed for %s\n", variant.name.c_str());
      ok = false;
      continue;
    }
    seeds.write("update_archive", variant.name, testing::read_file_bytes(archive));
  }
  // The seeds are already written, so a leftover work folder does not fail the run.
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  SeedWriter seeds{fs::path(argv[1])};
  write_nup_seeds(seeds);
  write_json_seeds(seeds);
  write_text_seeds(seeds);
  write_url_seeds(seeds);
  // Runs before failed() is asked, as writing the archives can set that flag too.
  const bool archives = write_archive_seeds(seeds);
  return archives && !seeds.failed() ? 0 : 1;
}
