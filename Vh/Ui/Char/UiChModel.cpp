// The preview character's first form (see UiChModel.h).
#include "Vh/Ui/Char/UiChModel.h"

#include "Base/Rtl/Assert.h"

CUiChModel* CUiChModel::New() {
    return new CUiChModel;
}

void CUiChModel::AddRef() {
    ++m_refs;
}

void CUiChModel::Release() {
    ASSERT_TEXT(m_refs, "m_refs");
    if (!--m_refs)
        delete this;
}

void CUiChModel::SetPosition(const Coord3f& position) {
    m_position = position;
}

void CUiChModel::SetSequences(uint32_t, uint32_t) {}

void CUiChModel::RandomizePhase() {}

void CUiChModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
}

void CUiChModel::MakeCurrent() {}

void CUiChModel::GetHeightExtent(float* heightA, float* heightB, float* modelHeight) const {
    *heightA = 0;
    *heightB = 0;
    *modelHeight = 0;
}

void CUiChModel::SetEquipment(uint32_t, uint32_t) {}

void CUiChModel::ClearItems() {
    m_items.Trim(0);
}

void CUiChModel::AddItem(uint32_t compositeId, uint32_t, uint32_t) {
    m_items.Add(compositeId);
}

void CUiChModel::Link(uint32_t) {}

void CUiChModel::DressStarter(uint32_t, uint32_t) {}

void CUiChModel::Update(float) {}
