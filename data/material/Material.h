// The material that ships beside the program: frame pictures, patterns,
// textures, masks, the Frame Browser's pictures, default state files, the
// help, and the application's compiled-in glyphs and icon. Everything is
// painted by a seeded generator, so every run writes the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/material/Raster.h"

namespace material {

// One file of the tree, path relative to the program folder with '/'.
struct Item {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The pictures of each folder (the state files and help are separate).
std::vector<Item> Patterns();
std::vector<Item> Textures();
std::vector<Item> LiteFrames();
std::vector<Item> Masks();
std::vector<Item> SuperTiles();
std::vector<Item> MasterPictures();
// Enhanced metafiles under Vector/<kind>/.
std::vector<Item> VectorFrames();

// The sample photo the Frame Browser pictures and contact sheets show.
Image Landscape(int w, int h);

// Writes everything into the program folder `dir`; `helpSource` is the folder
// holding Help.html and Help/. Files are rewritten only when their bytes
// change; the state files only when missing; EXAMPLES/BROWSER is created
// and never emptied; files of the folders it writes that it no longer makes
// are removed. Returns the number of files written.
int GenerateTree(const std::string& dir, const std::string& helpSource);
void WriteStateFiles(const std::string& dir);

// Compiled-in resources: name, RT_BITMAP (a BMP file) or RT_ICON (an ICO
// file), and the file's bytes.
struct Resource {
  std::string name;
  int type;
  std::vector<uint8_t> bytes;
};
std::vector<Resource> Glyphs();

// Contact sheets of the tree in `dir`, written as contact-sheet-<folder>.png
// into `out`.
void WriteContactSheets(const std::string& dir, const std::string& out);

// Manifest of a tree: one line per file, "path<TAB>sha256", sorted by path;
// for PNG files the digest is of the decoded pixels (width, height, then
// the rows as red, green, blue bytes), for every other file of its bytes.
std::string Manifest(const std::string& dir);

}  // namespace material
