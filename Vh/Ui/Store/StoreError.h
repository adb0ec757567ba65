// Two small controls of the checkout pages:
// - StoreOrderSummaryProc: up to five labelled amounts of an order, one row
//   each (label children 5..9, price texts 0..4). Until
//   STORE_SUMMARY_MSG_SET brings an order record the labels stand alone;
//   then every amount is shown through StoreFormatPrice in the record's
//   currency, and the middle three rows only while their amount is above 0
//   (the first and the last row always).
// - StoreErrorPanelProc: an icon (child 0, image 1 of the shared list, 3
//   once STORE_ERROR_MSG_SET_ICON sets its flag) beside a text (child 1,
//   the create parameter's text id).
//
// The one image list of all error panels lives from the procedure's
// initialisation to its shutdown.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Store/StoreCatalog.h"

#include <cstdint>

// The order record: laid out like the network client's checkout answer.
// Amount 2 is the campaign discount.
constexpr uint32_t STORE_SUMMARY_ROWS = 5;
struct StoreOrderRecord {
    uint32_t word0;
    uint32_t word1;
    uint32_t currency;  // below STORE_CURRENCIES
    uint32_t word3;
    float amounts[STORE_SUMMARY_ROWS];
};
static_assert(sizeof(StoreOrderRecord) == 36, "the checkout answer's layout");

// p1 a const StoreOrderRecord*; a record whose currency is out of range is
// refused with one logged line.
constexpr uint32_t STORE_SUMMARY_MSG_SET = FRAME_MSG_EX;
// p1 the flag: image 3 when set, else image 1.
constexpr uint32_t STORE_ERROR_MSG_SET_ICON = FRAME_MSG_EX;

// The summary's children: price texts 0..4, labels 5..9; row r (top to
// bottom) shows label STORE_SUMMARY_LABEL[r] with amount STORE_SUMMARY_AMOUNT[r]
// and record amount r.
constexpr uint32_t STORE_SUMMARY_LABEL[STORE_SUMMARY_ROWS] = {7, 6, 5, 8, 9};
constexpr uint32_t STORE_SUMMARY_AMOUNT[STORE_SUMMARY_ROWS] = {2, 1, 0, 3, 4};
constexpr uint32_t STORE_SUMMARY_TEXT[STORE_SUMMARY_ROWS] = {34880, 34885, 34893, 34883, 34881};

constexpr uint32_t STORE_ERROR_CHILD_ICON = 0;
constexpr uint32_t STORE_ERROR_CHILD_TEXT = 1;
constexpr uint32_t STORE_ERROR_IMAGE_PLAIN = 1;
constexpr uint32_t STORE_ERROR_IMAGE_FLAGGED = 3;
constexpr uint32_t STORE_ERROR_ART = 219518;  // 64 x 64, four 32 x 32 images

uint32_t StoreOrderSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreErrorPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
