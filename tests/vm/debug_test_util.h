// Line tables for debugger tests: attaches a table of {pc, code-point
// position} word pairs and the script's source text to a code object. The
// code object owns the table; the table borrows the words.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/code.h"

inline void AttachLines(CCode* code, const char* source, std::vector<uint32_t>& words) {
  auto* table = new VMBuffer;
  table->m_size = int32_t(words.size() * 4);
  table->m_pBuffer = reinterpret_cast<uint8_t*>(words.data());
  code->m_pVMDebugInfo = table;
  code->m_pSource = source;
}
