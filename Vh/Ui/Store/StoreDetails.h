// The store item details page (StoreDetailsProc, the page of the item
// page's two scrolling views): one item's marked-up description with the
// item's pictures and name as text parameters, for skill packs the pack's
// picture and a button that opens the pack's skill list (StoreSkillList.h)
// whose counts the description shows. Description links open web pages by
// URL id (StoreDetailsLinkUrl). The page shows its item again on every cart
// change, follows a replaced cart item, and on a region switch moves to the
// same product's row of the new region.
//
// Items of details kind 1 show no picture and keep no room for one.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// p1 the item index to show.
constexpr uint32_t STORE_DETAILS_MSG_SHOW = FRAME_MSG_EX;
// p2 a uint32_t* receiving the item shown (tests; (uint32_t)-1 none).
constexpr uint32_t STORE_DETAILS_MSG_GET_ITEM = FRAME_MSG_EX + 1;

constexpr uint32_t STORE_DETAILS_CHILD_PICTURE = 0;
constexpr uint32_t STORE_DETAILS_CHILD_RIBBON_SALE = 1;
constexpr uint32_t STORE_DETAILS_CHILD_RIBBON_OFFER = 2;
constexpr uint32_t STORE_DETAILS_CHILD_TEXT = 3;
constexpr uint32_t STORE_DETAILS_CHILD_SKILLS_BUTTON = 4;
constexpr uint32_t STORE_DETAILS_CHILD_SKILLS = 5;

constexpr uint32_t STORE_TEXT_DETAILS_SKILLS = 54218;
constexpr uint32_t STORE_DETAILS_KIND_SKILL_PACK = 3;
constexpr float STORE_DETAILS_TEXT_INSET = 30;
constexpr float STORE_DETAILS_BUTTON_GAP = 25;
constexpr float STORE_DETAILS_PICTURE = 128;

uint32_t StoreDetailsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The URL id a description link opens (link number, item shown, the
// client's territory); 0 when the link opens nothing.
uint32_t StoreDetailsLinkUrl(uint32_t link, uint32_t item, uint32_t territory);
// The row a region switch moves the shown item to: the first row of the
// item's category run with its product code that fits the region, else the
// run's first row of the item's own region (or of every region).
uint32_t StoreDetailsRegionItem(uint32_t item, uint32_t region);
