// The abstract part bases, one per interface family: each registers its identifiers in the owner's
// map and leaves the interface's own methods to the concrete part.
#pragma once
#include "oletoolkit/link_container_interfaces.h"
#include "oletoolkit/object_model.h"
#include "oletoolkit/retain_ptr.h"
#include "platform/automation.h"
#include "platform/com.h"
#include "platform/data_transfer.h"
#include "platform/drag_drop.h"
#include "platform/in_place.h"
#include "platform/item_containers.h"
#include "platform/ole_objects.h"
#include "platform/persist.h"

// A part base registering `Iids...` (in that order) for an interface family.
template <class Interface, const IID&... Iids>
class COmxPartBase : public COmxPart<Interface> {
protected:
    explicit COmxPartBase(COmxComBase* owner) : COmxPart<Interface>(owner, {&Iids...}) {}
};

// The data-object part base keeps its own set-up: once only, and only with no advise sinks yet.
class OMX_API COmxIDataObjectPartBase : public COmxPartBase<IDataObject, IID_IDataObject> {
public:
    OMXRESULT Setup(HRESULT refuseAdvise);

protected:
    using COmxPartBase::COmxPartBase;
    bool setUp = false;
    HRESULT adviseRefusal = S_OK;  // what DAdvise answers when advises are refused
    COmxRetainPtr adviseHolder;
};

using COmxIPersistFilePartBase = COmxPartBase<IPersistFile, IID_IPersistFile, IID_IPersist>;
using COmxIPersistStoragePartBase = COmxPartBase<IPersistStorage, IID_IPersistStorage, IID_IPersist>;
using COmxIOleObjectPartBase = COmxPartBase<IOleObject, IID_IOleObject>;
using COmxIOleItemContainerPartBase =
    COmxPartBase<IOleItemContainer, IID_IOleItemContainer, IID_IOleContainer, IID_IParseDisplayName>;
using COmxIOleUIVskLinkContainerPartBase = COmxPartBase<IOleUIVskLinkContainer, IID_IOleUIVskLinkContainer>;
using COmxIOleInPlaceObjectPartBase = COmxPartBase<IOleInPlaceObject, IID_IOleInPlaceObject, IID_IOleWindow>;
using COmxIOleUILinkContainerPartBase = COmxPartBase<IOleUILinkContainer, IID_IOleUILinkContainer>;
using COmxIDropTargetPartBase = COmxPartBase<IDropTarget, IID_IDropTarget>;
using COmxIExternalConnectionPartBase = COmxPartBase<IExternalConnection, IID_IExternalConnection>;
using COmxIOleInPlaceActiveObjectPartBase =
    COmxPartBase<IOleInPlaceActiveObject, IID_IOleInPlaceActiveObject, IID_IOleWindow>;
using COmxIClassFactoryPartBase = COmxPartBase<IClassFactory, IID_IClassFactory>;
using COmxIOleInPlaceFramePartBase =
    COmxPartBase<IOleInPlaceFrame, IID_IOleInPlaceFrame, IID_IOleInPlaceUIWindow, IID_IOleWindow>;
using COmxIMallocPartBase = COmxPartBase<IMalloc, IID_IMalloc>;
using COmxIDispatchPartBase = COmxPartBase<IDispatch, IID_IDispatch>;
using COmxIAdviseSink2PartBase = COmxPartBase<IAdviseSink2, IID_IAdviseSink2, IID_IAdviseSink>;
using COmxIEnumOLEVERBPartBase = COmxPartBase<IEnumOLEVERB, IID_IEnumOLEVERB>;
using COmxIOleClientSitePartBase = COmxPartBase<IOleClientSite, IID_IOleClientSite>;
using COmxIOleInPlaceUIWindowPartBase = COmxPartBase<IOleInPlaceUIWindow, IID_IOleInPlaceUIWindow, IID_IOleWindow>;
using COmxIOleInPlaceSitePartBase = COmxPartBase<IOleInPlaceSite, IID_IOleInPlaceSite, IID_IOleWindow>;
