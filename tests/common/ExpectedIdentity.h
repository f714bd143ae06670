#pragma once

// What hosts, files and people must see of the product, stated once for all
// tests. The build takes the same facts from cmake/RivulenProduct.cmake; the
// tests compare what the plug-in shows with these, so a change on one side
// alone fails them.
namespace rivulen::test::expected
{
inline constexpr char manufacturer[] = "Korvalis";
inline constexpr char productName[] = "Rivulen v2";
inline constexpr char version[] = "2.0.4";
inline constexpr char lv2Uri[] = "https://korvalis.example/plugins/rivulen-v2";
// The manufacturer and plug-in codes, as the last eight bytes of the class IDs.
inline constexpr char classCodes[] = "KRVLriv2";
// The maker and product, as the title of the plug-in's warning boxes.
inline constexpr char alertTitle[] = "Korvalis Rivulen v2";
// The editor's title.
inline constexpr char editorTitle[] = "Rivulen 2.0.4";
} // namespace rivulen::test::expected
