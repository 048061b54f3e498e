#pragma once
// String-table ids of the frame's machine commands and their dialogs.
inline constexpr int kIdsUserCsFormat = 2001;
inline constexpr int kIdsWorkCs = 2002;
inline constexpr int kIdsConfirmStationLocation = 2010;
inline constexpr int kIdsStationEmpty = 2011;
inline constexpr int kIdsRemoveTool = 2012;
inline constexpr int kIdsInsertTool = 2013;
inline constexpr int kIdsNotAuthorized = 2016;
inline constexpr int kIdsStationInitialized = 2031;
inline constexpr int kIdsBacklashRehome = 2107;
inline constexpr int kIdsToolWizardCaption = 2184;
inline constexpr int kIdsConfirmZero = 2501;

// Registers the texts (once).
void RegisterCommandStrings();
