// memory.h — process-wide allocator settings, applied once at start-up.
#pragma once

// Keeps freed heap memory in the process instead of handing it back to the kernel after every large
// document: re-faulting those pages cost more than parsing the document itself.
void TuneMemoryAllocator();
