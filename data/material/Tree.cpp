// Writing the whole program-folder tree, the default state files and the help.
#include <algorithm>
#include <filesystem>
#include <set>

#include "data/material/Material.h"
#include "platform/rtl/SysUtils.h"

namespace material {

namespace tree_cpp {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Writes a file only when none exists, so the user's own state survives.
bool WriteIfMissing(const std::string& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec)) return false;
  return WriteIfChanged(path, Bytes(content));
}

// Help.html and every file under Help/, copied byte for byte in name order.
std::vector<Item> HelpFiles(const std::string& source) {
  std::vector<Item> items;
  const fs::path root(source);
  if (!fs::is_regular_file(root / "Help.html")) throw Exception("Help source missing: " + (root / "Help.html").string());
  items.push_back({"Help.html", ReadFileBytes((root / "Help.html").string())});
  std::vector<fs::path> files;
  if (fs::is_directory(root / "Help"))
    for (const auto& e : fs::recursive_directory_iterator(root / "Help"))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files)
    items.push_back({fs::relative(f, root).generic_string(), ReadFileBytes(f.string())});
  return items;
}

}  // namespace tree_cpp

void WriteStateFiles(const std::string& dir) {
  using namespace tree_cpp;
  WriteIfMissing((fs::path(dir) / "View.atp").string(), "clGray");
  WriteIfMissing((fs::path(dir) / "Dirs.lst").string(), "Empty\r\n");
}

namespace tree_cpp {

// A file that an earlier version wrote into one of the material folders
// under a name no longer made (a frame renamed) would be listed beside its
// successor: files of those folders that are not among Paths are removed.
void RemoveRetired(const std::string& dir, const std::set<std::string>& Paths) {
  std::set<std::string> folders;
  for (const std::string& p : Paths)
    if (p.find('/') != std::string::npos) folders.insert(p.substr(0, p.find('/')));
  for (const std::string& f : folders) {
    std::vector<fs::path> retired;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(dir) / f))
      if (e.is_regular_file() && !Paths.count(fs::relative(e.path(), dir).generic_string())) retired.push_back(e.path());
    for (const fs::path& r : retired) fs::remove(r);
  }
}

}  // namespace tree_cpp

int GenerateTree(const std::string& dir, const std::string& helpSource) {
  using namespace tree_cpp;
  std::error_code ec;
  fs::create_directories(fs::path(dir) / "EXAMPLES" / "BROWSER", ec);
  if (ec) throw Exception("Cannot create " + dir + "/EXAMPLES/BROWSER: " + ec.message());
  int written = 0;
  std::set<std::string> paths;
  auto put = [&](const std::vector<Item>& items) {
    for (const Item& it : items) {
      written += WriteIfChanged((fs::path(dir) / it.path).string(), it.bytes);
      paths.insert(it.path);
    }
  };
  put(Patterns());
  put(Textures());
  put(SuperTiles());
  put(Masks());
  const std::vector<Item> master = MasterPictures();
  put(master);
  // The help shows the same six pictures, under names without spaces.
  std::vector<Item> helpPictures;
  for (const Item& it : master) {
    std::string name = it.path.substr(it.path.find('/') + 1);
    std::replace(name.begin(), name.end(), ' ', '-');
    helpPictures.push_back({"Help/" + name, it.bytes});
  }
  put(helpPictures);
  put(LiteFrames());
  put(VectorFrames());
  put(HelpFiles(helpSource));
  RemoveRetired(dir, paths);
  WriteStateFiles(dir);
  return written;
}

}  // namespace material
