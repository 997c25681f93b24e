#pragma once
// String routines of the components.
#include <cstdint>
#include <string>

// The characters of S from position Pos (1-based) up to, not including, the
// first one in Delims (or to the end); Pos then points past that delimiter
// (or one past the end). An empty item when S[Pos] is a delimiter.
std::string ExtractDelimitedItem(const std::string& S, int32_t& Pos, const std::string& Delims);
