// The control's persistent properties and the change notification a container hears.
#include "VornControls/control/VornControllerCtrl.h"

namespace vm::vorn {

void CVornControllerCtrl::DoPropExchange(com::CPropExchange& px) {
    px.ExchangeVersion(kPropExchangeVersion, kPropExchangeVersion);
    com::PX_Bool(px, "ShowProgressDialogs", m_bShowProgressDialogs, TRUE);
}

void CVornControllerCtrl::BoundPropertyChanged(DISPID id) {
    m_propertyNotify.ForEachSink([id](IUnknown* sink) { static_cast<IPropertyNotifySink*>(sink)->OnChanged(id); });
}

}  // namespace vm::vorn
