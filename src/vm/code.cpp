/*
 * Builds code objects from the entries described in g_CodeChunk and owns a table that addresses
 * code by position. A CCode reads its entry once, in its constructor, so g_CodeChunk has to be
 * filled first; the words and name are pointed at, not copied. Construction links an object at the
 * head of g_pFirstCode, and destruction unlinks it unless it is detached. Each VMBuffer that dies
 * moves the code epoch on.
 */
#include "vm/code.h"

#include "core/memory_manager.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/vm_context.h"

CCode* g_pFirstCode = nullptr;
int32_t g_TotalCodeBlocks = 0;
CodeChunkInfo g_CodeChunk;
bool g_CodeExecutionEnabled = true;
void (*g_VMBufferReleaseDecoded)(VMBuffer* buffer) = nullptr;
uint32_t g_CodeEpoch = 1;

CCode** g_ppCodeTable = nullptr;
int32_t g_CodeTableCount = 0;
int32_t g_CodeTableCapacity = 0;

VMBuffer::~VMBuffer()
{
    Code_BumpEpoch();
    if (g_VMBufferReleaseDecoded)
        g_VMBufferReleaseDecoded(this);
}

CCode::CCode(int32_t codeIndex)
{
    InitUnset(m_value);
    m_CodeIndex = codeIndex & 0x7FFFFFFF;
    // Bit 31 is split off the index: 0x80000005 gives index 5 with CODE_FLAG_CONSTRUCTOR set.
    m_flags = static_cast<uint32_t>(codeIndex) & CODE_FLAG_CONSTRUCTOR;
    if (g_CodeChunk.present && static_cast<uint32_t>(m_CodeIndex) < g_CodeChunk.count) {
        const CodeEntryInfo& e = g_CodeChunk.entries[m_CodeIndex];
        m_pVM = new VMBuffer;
        m_pVM->m_size = static_cast<int32_t>(e.length);
        m_pVM->m_numLocals = e.locals;
        m_pVM->m_numArgs = e.arguments;
        m_pVM->m_pBuffer = e.words;
        m_pName = e.name;
        if (e.source)
            m_pSource = e.source;
        if (e.lineTable) {
            m_pVMDebugInfo = new VMBuffer;
            m_pVMDebugInfo->m_size = static_cast<int32_t>(e.lineWords * 4);
            m_pVMDebugInfo->m_pBuffer = const_cast<uint8_t*>(e.lineTable);
        }
        if (g_CodeChunk.bytecodeVersion >= BYTECODE_VERSION_CURRENT) {
            m_numLocals = e.locals;
            // The field packs two values: 0x2003 gives 3 arguments here and flag 1 below, which is
            // or-ed in so that the constructor mark survives. The holder in m_pVM keeps the field
            // unsplit.
            m_numArgs = e.arguments & 0x1FFF;
            m_entryOffset = static_cast<int32_t>(e.entryOffset);
            m_flags |= (e.arguments >> 13) & 7u;
        }
    }
    m_pNext = g_pFirstCode;
    g_pFirstCode = this;
    ++g_TotalCodeBlocks;
}

CCode::~CCode()
{
    if (!m_detached) {
        // Walking the links rather than the objects lets the head be unlinked like any other node.
        for (CCode** link = &g_pFirstCode; *link; link = &(*link)->m_pNext) {
            if (*link == this) {
                *link = m_pNext;
                --g_TotalCodeBlocks;
                break;
            }
        }
    }
    FreeRValue(&m_value);
    delete m_pVM;
    delete m_pVMDebugInfo;
}

int32_t Code_AddEntry(int32_t codeIndex)
{
    if (g_CodeTableCount >= g_CodeTableCapacity) {
        // Grows by half, rounded up: 1 becomes 2, 10 becomes 15. An empty table starts at the
        // chunk's entry count, and the check below still makes room for one entry when that count
        // is 0.
        int32_t capacity = (3 * g_CodeTableCapacity + 1) / 2;
        if (capacity == 0)
            capacity = static_cast<int32_t>(g_CodeChunk.count);
        if (capacity <= g_CodeTableCount)
            capacity = g_CodeTableCount + 1;
        g_ppCodeTable = static_cast<CCode**>(
            MemoryManager::Realloc(g_ppCodeTable, sizeof(CCode*) * static_cast<uint64_t>(capacity)));
        g_CodeTableCapacity = capacity;
    }
    const bool make = g_CodeChunk.present && codeIndex != -1;
    g_ppCodeTable[g_CodeTableCount] = make ? new CCode(codeIndex) : nullptr;
    return g_CodeTableCount++;
}

void Code_FreeTable()
{
    for (int32_t i = 0; i < g_CodeTableCount; ++i)
        delete g_ppCodeTable[i];
    MemoryManager::Free(g_ppCodeTable);
    g_ppCodeTable = nullptr;
    g_CodeTableCount = 0;
    g_CodeTableCapacity = 0;
}

ScriptObject* Code_StaticObjectOf(CCode* code)
{
    if (!code->m_pStatic) {
        code->m_pStatic = CreatePrototypeObject();
        AddToObjectContainer(code->m_pStatic);
    }
    return code->m_pStatic;
}

ScriptObject* Code_PrototypeOf(CCode* code, const char* scriptName)
{
    if (!code->m_pStatic) Code_StaticObjectOf(code)->className = scriptName;
    return code->m_pStatic;
}
