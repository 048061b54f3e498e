/*
 * Holds the settings, tool and window that the derived players work from; a change of settings or
 * tool raises m_bChanged, which those players clear in their own Begin.
 */
#include "VELDMARK/shell/verify/VerifyPlayer.h"

namespace veld {

int CVerifyPlayer::SetSettings(const VerifySettings& settings) {
  m_Settings = settings;
  m_bChanged = 1;
  return 1;
}

int CVerifyPlayer::SetTool(int tool, int station, int shape, double diameter, double length,
                           double radius, double angle) {
  m_nTool = tool;
  m_nStation = station;
  m_nShape = shape;
  m_dDiameter = diameter;
  m_dLength = length;
  m_dRadius = radius;
  m_dAngle = angle;
  m_bChanged = 1;
  return 1;
}

int CVerifyPlayer::Begin(VerifyPlayerHost* host) {
  m_hWnd = host;
  return 1;
}

}  // namespace veld
