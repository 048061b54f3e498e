/*
 * Holds the container's client site for the control, hands out a counted reference on request, and
 * disconnects the server once the site is cleared.
 */
#include "VornControls/control/VornControllerCtrl.h"

namespace vm::vorn {

HRESULT CVornControllerCtrl::SetClientSite(IOleClientSite* site) {
    m_pClientSite = site;
    if (!site) DisconnectServer();
    return S_OK;
}

HRESULT CVornControllerCtrl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = m_pClientSite.Get();
    if (*site) (*site)->AddRef();
    return S_OK;
}

}  // namespace vm::vorn
