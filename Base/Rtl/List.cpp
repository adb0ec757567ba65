// The one out-of-line list operation: moving a run of nodes between lists.
#include "Base/Rtl/List.h"

void TListBase::SpliceRaw(TListBase* list, void* afterNode, void* beforeNode, int linkType,
                          void* existingNode) {
    TLinkBase* sourceTerminator = &list->m_terminator;
    ASSERT_TEXT(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    ASSERT_TEXT(m_linkOffset == list->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    ASSERT_TEXT(sourceTerminator != &m_terminator, "sourceTerminator != &m_terminator");

    // The run lies strictly between afterLink and beforeLink of the source.
    TLinkBase* afterLink = afterNode ? LinkOf(afterNode) : sourceTerminator;
    TLinkBase* beforeLink = beforeNode ? LinkOf(beforeNode) : sourceTerminator;
    TLinkBase* firstLink = afterLink->NextLink();
    TLinkBase* lastLink = beforeLink->m_prevLink;
    if (lastLink == afterLink)
        return;
    ASSERT_TEXT(firstLink != beforeLink, "firstLink != beforeLink");
    unsigned_ptr firstNode = afterLink->m_nextNode;
    ASSERT_TEXT(firstNode && !TermCheck(firstNode), "firstNode");
    unsigned_ptr lastNextNode = lastLink->m_nextNode;  // beforeNode, or the source's mark
    ASSERT_TEXT(lastNextNode, "lastNextNode");

    // The pair of links of this list the run goes between.
    TLinkBase* ref = existingNode ? LinkOf(existingNode) : &m_terminator;
    TLinkBase* prevLink;
    TLinkBase* nextLink;
    switch (linkType) {
        case LIST_LINK_AFTER:
            prevLink = ref;
            nextLink = ref->NextLink();
            break;
        case LIST_LINK_BEFORE:
            prevLink = ref->m_prevLink;
            nextLink = ref;
            break;
        default:
            FATAL_SWITCH(linkType);
    }

    firstLink->m_prevLink = prevLink;
    lastLink->m_nextNode = prevLink->m_nextNode;
    nextLink->m_prevLink = lastLink;
    prevLink->m_nextNode = firstNode;

    afterLink->m_nextNode = lastNextNode;
    beforeLink->m_prevLink = afterLink;
}
