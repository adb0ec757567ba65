// Ends the outside code begun with Base/Rtl/OutsideCodeBegin.h.
#pragma GCC diagnostic pop
