// BoardCatalogue.cpp - filling the board selector from the driver, and
// refilling the channel selectors when the user chooses a board.
#include "driver/BoardCatalogue.h"

#include <cstdio>
#include <cstring>

BoardCatalogueTables BoardCatalogue = {{}, {}, "Unknow Device"};
uint16_t CurrentBoard = 0;

StatusCode FillBoardCatalogue(const CComboBox& boardSelector)
{
    uint16_t boards = 0;
    const StatusCode opened = Qlem_OpenDriver(&boards);
    if (opened != 0)
        return opened;

    boardSelector.ResetContent();
    for (uint16_t i = 0; i < boards && i < kCatalogueBoards; ++i) {
        // The status is not looked at: a board whose description cannot be
        // read is still listed, under whatever the name buffer now holds.
        Qlem_GetCardInfo(i, &BoardCatalogue.Device[i], &BoardCatalogue.Card[i], BoardCatalogue.ModelName);
        // The item text is read from a terminated copy, so a driver that
        // fills all 20 bytes without a NUL cannot make us read past them.
        char name[kModelNameSize + 1];
        std::memcpy(name, BoardCatalogue.ModelName, kModelNameSize);
        name[kModelNameSize] = '\0';
        boardSelector.AddString(name);
    }
    return 0;
}

bool ChangeBoard(const CComboBox& boardSelector, const CComboBox* channelSelectors, const int* presets, int count)
{
    const int selected = boardSelector.GetCurSel();
    if (selected < 0 || selected >= boardSelector.GetCount() || selected >= kCatalogueBoards)
        return false;
    CurrentBoard = static_cast<uint16_t>(selected);

    for (int c = 0; c < count; ++c)
        channelSelectors[c].ResetContent();
    const uint16_t channels = BoardCatalogue.Card[CurrentBoard].AIChannels;
    for (uint32_t k = 0; k < channels; ++k) {
        char text[8];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(k));
        for (int c = 0; c < count; ++c)
            channelSelectors[c].AddString(text);
    }
    for (int c = 0; c < count; ++c)
        channelSelectors[c].SetCurSel(presets[c]);
    return true;
}
