// fuzz_tree.h — the area tree the fuzz targets run against, and how their input becomes text.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Installs the full tree from $VELMORA_DIVISION_DIR when it is set and readable, else a small one.
void InstallFuzzTree();
// The first byte picks UTF-8 or raw UTF-16 (which may hold lone surrogates); the rest is the text.
QString FuzzText(const uint8_t *data, size_t size);
