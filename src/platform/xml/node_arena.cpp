#include "platform/xml/node_arena.h"

#include <libxml/globals.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace noravik::xml::arena {

namespace {

// Address space is reserved once (none of it is memory until used) and split into equal blocks,
// one per document being built.
constexpr std::size_t kBlockSize = std::size_t{16} << 20;  // a voucher of 3 000 lines fits
constexpr std::size_t kBlocks = 512;                       // documents built at the same time
constexpr std::size_t kCommitStep = std::size_t{256} << 10;
// What a block given back keeps of its memory, ready for the next document; the rest is returned.
constexpr std::size_t kKeptReady = std::size_t{2} << 20;
// Pieces are 8-aligned, as libxml2's structures need. A text, which xmlRealloc may grow, starts
// with its size so that it can be moved; a node, which libxml2 never reallocates, has none, so that
// a tree takes as few cache lines as it can.
constexpr std::size_t kAlign = 8;
constexpr std::size_t kSizeField = 8;
// The document itself is the first piece of its block; freeing it gives the block back.
constexpr std::size_t kDocumentOffset = 0;

struct Block {
  char* next = nullptr;       // where the next piece goes
  char* committed = nullptr;  // end of the part that may be read and written
};

// Read by the free and realloc hooks on every call libxml2 makes: set before the hooks go in.
std::uintptr_t gBase = 0;
std::size_t gSize = 0;  // 0 while nothing is reserved: no pointer is then in the region
xmlFreeFunc gHeapFree = nullptr;
xmlMallocFunc gHeapMalloc = nullptr;
xmlReallocFunc gHeapRealloc = nullptr;

struct Region {
  Block blocks[kBlocks];
  std::mutex mutex;
  std::vector<unsigned> given;  // blocks given back, the last one (the warmest) at the end
  unsigned untouched = 0;       // blocks from here on were never used

  char* start(unsigned i) const { return reinterpret_cast<char*>(gBase) + std::size_t{i} * kBlockSize; }
};

Region* gRegion = nullptr;

bool inRegion(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) - gBase < gSize;
}

unsigned blockOf(const void* p) {
  return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(p) - gBase) / kBlockSize);
}

void giveBack(unsigned i) {
  Region& r = *gRegion;
  Block& b = r.blocks[i];
  char* start = r.start(i);
  ASAN_POISON_MEMORY_REGION(start, static_cast<std::size_t>(b.next - start));
  if (static_cast<std::size_t>(b.committed - start) > kKeptReady) {
    // A large tree's memory goes back to the system; the address space stays reserved.
    char* keep = start + kKeptReady;
    const auto extra = static_cast<std::size_t>(b.committed - keep);
    ASAN_UNPOISON_MEMORY_REGION(keep, extra);
    madvise(keep, extra, MADV_DONTNEED);
    mprotect(keep, extra, PROT_NONE);
    b.committed = keep;
  }
  b.next = start;
  std::lock_guard lock(r.mutex);
  r.given.push_back(i);
}

// libxml2's free: a piece within a block is left where it is, until its document goes.
void hookFree(void* p) {
  if (!inRegion(p)) {
    gHeapFree(p);
    return;
  }
  if ((reinterpret_cast<std::uintptr_t>(p) - gBase) % kBlockSize == kDocumentOffset) giveBack(blockOf(p));
}

// libxml2's realloc: a piece within a block moves to the heap with its bytes.
void* hookRealloc(void* p, std::size_t size) {
  if (!inRegion(p)) return gHeapRealloc(p, size);
  std::size_t old = 0;
  std::memcpy(&old, static_cast<char*>(p) - kSizeField, sizeof old);
  void* moved = gHeapMalloc(size);
  if (moved) std::memcpy(moved, p, std::min(old, size));
  return moved;
}

Region* region() {
  static Region* const r = []() -> Region* {
    const std::size_t size = kBlockSize * kBlocks;
    void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    xmlStrdupFunc heapStrdup = nullptr;
    if (xmlMemGet(&gHeapFree, &gHeapMalloc, &gHeapRealloc, &heapStrdup) != 0) {
      munmap(base, size);
      return nullptr;
    }
    auto* made = new Region;
    gBase = reinterpret_cast<std::uintptr_t>(base);
    gSize = size;
    gRegion = made;
    if (xmlMemSetup(hookFree, gHeapMalloc, hookRealloc, heapStrdup) != 0) {
      gSize = 0;
      return nullptr;
    }
    return made;
  }();
  return r;
}

// A free block, its first part made ready; none when every block is in use.
char* takeBlock() {
  Region* r = region();
  if (!r) return nullptr;
  unsigned i = 0;
  {
    std::lock_guard lock(r->mutex);
    if (!r->given.empty()) {
      i = r->given.back();
      r->given.pop_back();
    } else if (r->untouched < kBlocks) {
      i = r->untouched++;
    } else {
      return nullptr;
    }
  }
  Block& b = r->blocks[i];
  char* start = r->start(i);
  if (!b.committed) b.committed = b.next = start;
  return start;
}

// Room for `size` more bytes at the block's end; false when the block is full or the system refuses.
bool makeRoom(Block& b, char* start, std::size_t size) {
  const auto used = static_cast<std::size_t>(b.next - start);
  if (used + size > kBlockSize) return false;
  const auto have = static_cast<std::size_t>(b.committed - start);
  const std::size_t want = std::min(
      kBlockSize, std::max(have + kCommitStep, (used + size + kCommitStep - 1) / kCommitStep * kCommitStep));
  if (mprotect(b.committed, want - have, PROT_READ | PROT_WRITE) != 0) return false;
  ASAN_POISON_MEMORY_REGION(b.committed, want - have);
  b.committed = start + want;
  return true;
}

// A piece of `size` bytes, preceded by its size when `measured`; null when the block has no room.
void* take(unsigned i, std::size_t size, bool measured) {
  Region& r = *gRegion;
  Block& b = r.blocks[i];
  char* start = r.start(i);
  const std::size_t field = measured ? kSizeField : 0;
  const std::size_t whole = field + (size + kAlign - 1) / kAlign * kAlign;
  if (static_cast<std::size_t>(b.committed - b.next) < whole && !makeRoom(b, start, whole)) return nullptr;
  char* piece = b.next;
  b.next += whole;
  ASAN_UNPOISON_MEMORY_REGION(piece, field + size);
  if (measured) std::memcpy(piece, &size, sizeof size);
  return piece + field;
}

}  // namespace

_xmlDoc* newDocument() {
  xmlDocPtr made = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!made) return nullptr;
  char* start = takeBlock();
  if (!start) return made;
  // The document moves to its block's first piece; nothing points to it yet but itself.
  void* piece = take(blockOf(start), sizeof(xmlDoc), false);
  if (!piece) {
    giveBack(blockOf(start));
    return made;
  }
  auto* doc = static_cast<xmlDocPtr>(piece);
  std::memcpy(doc, made, sizeof(xmlDoc));
  doc->doc = doc;
  gHeapFree(made);
  return doc;
}

void* allocateNode(_xmlDoc* doc, std::size_t size) {
  if (inRegion(doc))
    if (void* piece = take(blockOf(doc), size, false)) return piece;
  return xmlMalloc(size);
}

void* allocateText(_xmlDoc* doc, std::size_t size) {
  if (inRegion(doc))
    if (void* piece = take(blockOf(doc), size, true)) return piece;
  return xmlMallocAtomic(size);
}

namespace {

// What of a text of the tree libxml2 would free: not kept within the node itself, nor in the block,
// nor in the document's dictionary.
void freeText(xmlDictPtr dict, const xmlNode* node, const xmlChar* text) {
  if (!text || text == reinterpret_cast<const xmlChar*>(&node->properties) || inRegion(text)) return;
  if (dict && xmlDictOwns(dict, text)) return;
  xmlFree(const_cast<xmlChar*>(text));
}

void freeAttribute(xmlDictPtr dict, xmlAttrPtr attr) {
  if (!inRegion(attr)) {
    xmlFreeProp(attr);
    return;
  }
  freeText(dict, reinterpret_cast<xmlNodePtr>(attr), attr->name);
  for (xmlNodePtr child = attr->children; child;) {
    xmlNodePtr next = child->next;
    if (inRegion(child))
      freeText(dict, child, child->content);
    else
      xmlFreeNode(child);
    child = next;
  }
}

// The node after `node` in document order once its children are done: its next sibling, or the next
// sibling of the nearest ancestor that has one.
xmlNodePtr after(xmlNodePtr node, xmlDocPtr doc) {
  while (node && node != reinterpret_cast<xmlNodePtr>(doc)) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace

void freeDocument(_xmlDoc* doc) {
  if (!doc) return;
  bool plain = inRegion(doc);
  for (xmlNodePtr top = doc->children; plain && top; top = top->next) plain = top->type == XML_ELEMENT_NODE;
  if (plain) {
    // Nodes in the block stay where they are until the block goes, so the walk may go back up
    // through them; a node from the heap is freed whole by libxml2 when the walk meets it.
    xmlDictPtr dict = doc->dict;
    for (xmlNodePtr node = doc->children; node;) {
      if (!inRegion(node)) {
        xmlNodePtr next = after(node, doc);
        xmlFreeNode(node);
        node = next;
        continue;
      }
      if (node->type == XML_ELEMENT_NODE) {
        freeText(dict, node, node->name);
        if (node->nsDef) xmlFreeNsList(node->nsDef);
        for (xmlAttrPtr attr = node->properties; attr;) {
          xmlAttrPtr next = attr->next;
          freeAttribute(dict, attr);
          attr = next;
        }
      } else {
        freeText(dict, node, node->content);
      }
      node = node->type == XML_ELEMENT_NODE && node->children ? node->children : after(node, doc);
    }
    doc->children = doc->last = nullptr;
  }
  xmlFreeDoc(doc);
}

bool owns(const _xmlDoc* doc) {
  return inRegion(doc);
}

}  // namespace noravik::xml::arena
