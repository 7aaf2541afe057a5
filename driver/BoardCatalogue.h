// BoardCatalogue.h - the boards a windowed program lists: what the driver
// reports about each, kept from the dialog's initialisation for the life of
// the program, and the board the user has chosen.
//
// Entry i of both tables describes the driver's board i, and item i of the
// board selector carries that board's model name. The catalogue has room for
// 32 boards: when the driver reports more, the first 32 are listed and the
// others are neither asked nor listed, so nothing is ever written outside the
// tables.
#pragma once

#include "driver/Kestro.h"
#include "frame/Wnd.h"

#include <windows.h>

#include <cstdint>

constexpr int kCatalogueBoards = 32;

struct BoardCatalogueTables {
    DeviceInfo Device[kCatalogueBoards];
    CardInfo Card[kCatalogueBoards];
    // Shared by all boards and never reset between them: a board whose
    // driver writes no name is listed under what the buffer held before,
    // "Unknow Device" for the first.
    char ModelName[kModelNameSize];
};

extern BoardCatalogueTables BoardCatalogue;
// The index of the chosen board; 0 until the user chooses one.
extern uint16_t CurrentBoard;

// Opens the driver and lists every board's model name in the board selector
// (a combo box), in board order, leaving it with no selection. Returns the
// status of Qlem_OpenDriver; when that is not 0 nothing else happens.
StatusCode FillBoardCatalogue(const CComboBox& boardSelector);

// The board selector's selection changed: the selected board becomes the
// CurrentBoard, every channel selector is emptied and gets the texts "0",
// "1", ... of that board's channels, and channel selector c then selects
// item presets[c] (no selection if the board has no such channel).
// A selection that is not a listed board (no selection at all, for one)
// changes nothing: CurrentBoard and the channel selectors stay as they are.
// Returns whether a board was chosen.
bool ChangeBoard(const CComboBox& boardSelector, const CComboBox* channelSelectors, const int* presets, int count);
