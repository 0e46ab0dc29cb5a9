// The COM interfaces: each method in its standard slot, and interface ids distinct.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "platform/automation.h"
#include "platform/com.h"
#include "platform/drag_drop.h"
#include "platform/in_place.h"
#include "platform/monikers.h"
#include "platform/ole_objects.h"
#include "platform/persist.h"

namespace {

// The vtable slot of a virtual method: the member pointer holds 1 + the slot's byte offset.
template <class Method>
int slotOf(Method method) {
    // Under the Itanium C++ ABI a pointer to a member function is two words: the function address
    // or slot word first, then an adjustment to the this pointer. An ABI with another size stops
    // the build here, before the copy below could read a wrong word.
    static_assert(sizeof(Method) == 2 * sizeof(void*));
    uintptr_t word;
    // The bytes are copied because a member pointer cannot be cast to an integer. Copying sizeof
    // word bytes takes the first word and leaves the this adjustment behind.
    std::memcpy(&word, &method, sizeof word);
    // A non-virtual method would hold its code address here, with bit 0 clear, so that bit tells
    // the two kinds apart. The expectation records a failure but does not leave the function, so
    // the number returned after a failure means nothing.
    EXPECT_EQ(word & 1, 1u) << "not a virtual method";
    // With 8-byte pointers the third virtual method lies at byte offset 16, so word is 17 and (17
    // - 1) / 8 gives slot 2.
    return static_cast<int>((word - 1) / sizeof(void*));
}

// Checks that the methods occupy consecutive slots after IUnknown's three and returns how many.
template <class... Methods>
int methodsAfterUnknown(Methods... methods) {
    // QueryInterface, AddRef and Release fill slots 0 to 2, so the first listed method is expected
    // in slot 3. The value advances once per argument whether or not it matched, so one misplaced
    // method does not upset the checks of those after it.
    int expected = 3;
    // The comma fold runs left to right, so the argument order is the slot order being claimed. If
    // the last two of three methods changed places, their slots would read 3, 5, 4 against 3, 4, 5
    // and ok would end at 1.
    int ok = 0;
    ((ok += slotOf(methods) == expected++ ? 1 : 0), ...);
    // A partial match becomes -1, so it cannot be mistaken for a shorter list that matched: three
    // methods with one match give -1, not 1. On success the result is the length of the list, so a
    // caller's literal has to change together with its list.
    return ok == int(sizeof...(Methods)) ? ok : -1;
}

}  // namespace

// COM clients call a method by its slot number, not its name, so moving a declaration would make
// them run a different method with the wrong arguments. Where a listed method is inherited, the
// member pointer has the base's type and gives the base's slot; with single inheritance the
// derived table keeps that slot.
TEST(ComDeclarations, MethodsSitInTheStandardOrder) {
    // These two checks anchor the 3 that methodsAfterUnknown starts from: QueryInterface opens the
    // table and Release in slot 2 makes 3 the next free slot.
    EXPECT_EQ(slotOf(&IUnknown::QueryInterface), 0);
    EXPECT_EQ(slotOf(&IUnknown::Release), 2);
    // Nine methods fill slots 3 to 11. The three advise methods close the table, with DAdvise in
    // slot 9.
    EXPECT_EQ(
        methodsAfterUnknown(&IDataObject::GetData, &IDataObject::GetDataHere, &IDataObject::QueryGetData,
                            &IDataObject::GetCanonicalFormatEtc, &IDataObject::SetData, &IDataObject::EnumFormatEtc,
                            &IDataObject::DAdvise, &IDataObject::DUnadvise, &IDataObject::EnumDAdvise),
        9);
    // GetClassID comes from IPersist and takes slot 3, so the file-specific methods run from
    // IsDirty in slot 4 to GetCurFile in slot 8.
    EXPECT_EQ(methodsAfterUnknown(&IPersistFile::GetClassID, &IPersistFile::IsDirty, &IPersistFile::Load,
                                  &IPersistFile::Save, &IPersistFile::SaveCompleted, &IPersistFile::GetCurFile),
              6);
    // InitNew sits between IsDirty and Load, which puts Load in slot 6 here but in slot 5 for
    // IPersistFile and IPersistStream. The three interfaces are therefore not interchangeable,
    // even though they share most method names.
    EXPECT_EQ(methodsAfterUnknown(&IPersistStorage::GetClassID, &IPersistStorage::IsDirty, &IPersistStorage::InitNew,
                                  &IPersistStorage::Load, &IPersistStorage::Save, &IPersistStorage::SaveCompleted,
                                  &IPersistStorage::HandsOffStorage),
              7);
    EXPECT_EQ(methodsAfterUnknown(&IPersistStream::GetClassID, &IPersistStream::IsDirty, &IPersistStream::Load,
                                  &IPersistStream::Save, &IPersistStream::GetSizeMax),
              5);
    // The longest list in this test: 21 methods end in slot 23. An omission in the middle would
    // show, because each later method would sit one slot above its expected number; without Close,
    // for example, SetMoniker would be expected in slot 6 but found in 7.
    EXPECT_EQ(methodsAfterUnknown(&IOleObject::SetClientSite, &IOleObject::GetClientSite, &IOleObject::SetHostNames,
                                  &IOleObject::Close, &IOleObject::SetMoniker, &IOleObject::GetMoniker,
                                  &IOleObject::InitFromData, &IOleObject::GetClipboardData, &IOleObject::DoVerb,
                                  &IOleObject::EnumVerbs, &IOleObject::Update, &IOleObject::IsUpToDate,
                                  &IOleObject::GetUserClassID, &IOleObject::GetUserType, &IOleObject::SetExtent,
                                  &IOleObject::GetExtent, &IOleObject::Advise, &IOleObject::Unadvise,
                                  &IOleObject::EnumAdvise, &IOleObject::GetMiscStatus, &IOleObject::SetColorScheme),
              21);
    // Three levels of inheritance meet here: ParseDisplayName from IParseDisplayName in slot 3,
    // EnumObjects and LockContainer from IOleContainer in 4 and 5, then the item container's own
    // methods from slot 6.
    EXPECT_EQ(methodsAfterUnknown(&IOleItemContainer::ParseDisplayName, &IOleItemContainer::EnumObjects,
                                  &IOleItemContainer::LockContainer, &IOleItemContainer::GetObject,
                                  &IOleItemContainer::GetObjectStorage, &IOleItemContainer::IsRunning),
              6);
    // GetWindow and ContextSensitiveHelp come from IOleWindow and take slots 3 and 4. The other
    // in-place interfaces checked in this test open with the same pair, so a pointer to one of
    // them can serve as an IOleWindow.
    EXPECT_EQ(methodsAfterUnknown(&IOleInPlaceObject::GetWindow, &IOleInPlaceObject::ContextSensitiveHelp,
                                  &IOleInPlaceObject::InPlaceDeactivate, &IOleInPlaceObject::UIDeactivate,
                                  &IOleInPlaceObject::SetObjectRects, &IOleInPlaceObject::ReactivateAndUndo),
              6);
    EXPECT_EQ(methodsAfterUnknown(&IDropTarget::DragEnter, &IDropTarget::DragOver, &IDropTarget::DragLeave,
                                  &IDropTarget::Drop),
              4);
    EXPECT_EQ(methodsAfterUnknown(&IExternalConnection::AddConnection, &IExternalConnection::ReleaseConnection), 2);
    // TranslateAccelerator is in slot 5 and EnableModeless in slot 9 here, while the frame below
    // has them in 14 and 13. The shared names do not imply shared slots.
    EXPECT_EQ(methodsAfterUnknown(&IOleInPlaceActiveObject::GetWindow, &IOleInPlaceActiveObject::ContextSensitiveHelp,
                                  &IOleInPlaceActiveObject::TranslateAccelerator,
                                  &IOleInPlaceActiveObject::OnFrameWindowActivate,
                                  &IOleInPlaceActiveObject::OnDocWindowActivate, &IOleInPlaceActiveObject::ResizeBorder,
                                  &IOleInPlaceActiveObject::EnableModeless),
              7);
    EXPECT_EQ(methodsAfterUnknown(&IClassFactory::CreateInstance, &IClassFactory::LockServer), 2);
    // The first six methods repeat IOleInPlaceUIWindow, ending with SetActiveObject in slot 8. The
    // menu and status methods have to follow them, or a frame passed as a plain UI window would be
    // called through the wrong slots.
    EXPECT_EQ(methodsAfterUnknown(&IOleInPlaceFrame::GetWindow, &IOleInPlaceFrame::ContextSensitiveHelp,
                                  &IOleInPlaceFrame::GetBorder, &IOleInPlaceFrame::RequestBorderSpace,
                                  &IOleInPlaceFrame::SetBorderSpace, &IOleInPlaceFrame::SetActiveObject,
                                  &IOleInPlaceFrame::InsertMenus, &IOleInPlaceFrame::SetMenu,
                                  &IOleInPlaceFrame::RemoveMenus, &IOleInPlaceFrame::SetStatusText,
                                  &IOleInPlaceFrame::EnableModeless, &IOleInPlaceFrame::TranslateAccelerator),
              12);
    EXPECT_EQ(methodsAfterUnknown(&IMalloc::Alloc, &IMalloc::Realloc, &IMalloc::Free, &IMalloc::GetSize,
                                  &IMalloc::DidAlloc, &IMalloc::HeapMinimize),
              6);
    // OnLinkSrcChange is the one addition to IAdviseSink. It has to come last, in slot 8, so that
    // code knowing just the older sink still finds OnDataChange to OnClose in 3 to 7.
    EXPECT_EQ(methodsAfterUnknown(&IAdviseSink2::OnDataChange, &IAdviseSink2::OnViewChange, &IAdviseSink2::OnRename,
                                  &IAdviseSink2::OnSave, &IAdviseSink2::OnClose, &IAdviseSink2::OnLinkSrcChange),
              6);
    // Next, Skip, Reset and Clone in slots 3 to 6 are the common COM enumerator pattern; the other
    // enumerators checked below differ in the element type, not in the order.
    EXPECT_EQ(methodsAfterUnknown(&IEnumOLEVERB::Next, &IEnumOLEVERB::Skip, &IEnumOLEVERB::Reset, &IEnumOLEVERB::Clone),
              4);
    EXPECT_EQ(methodsAfterUnknown(&IOleClientSite::SaveObject, &IOleClientSite::GetMoniker,
                                  &IOleClientSite::GetContainer, &IOleClientSite::ShowObject,
                                  &IOleClientSite::OnShowWindow, &IOleClientSite::RequestNewObjectLayout),
              6);
    EXPECT_EQ(methodsAfterUnknown(&IOleInPlaceUIWindow::GetWindow, &IOleInPlaceUIWindow::ContextSensitiveHelp,
                                  &IOleInPlaceUIWindow::GetBorder, &IOleInPlaceUIWindow::RequestBorderSpace,
                                  &IOleInPlaceUIWindow::SetBorderSpace, &IOleInPlaceUIWindow::SetActiveObject),
              6);
    // Activation and deactivation callbacks are not adjacent: OnUIActivate is in slot 7 and
    // OnUIDeactivate in slot 10, with GetWindowContext and Scroll between them. Grouping the
    // declarations by topic would break the order.
    EXPECT_EQ(methodsAfterUnknown(&IOleInPlaceSite::GetWindow, &IOleInPlaceSite::ContextSensitiveHelp,
                                  &IOleInPlaceSite::CanInPlaceActivate, &IOleInPlaceSite::OnInPlaceActivate,
                                  &IOleInPlaceSite::OnUIActivate, &IOleInPlaceSite::GetWindowContext,
                                  &IOleInPlaceSite::Scroll, &IOleInPlaceSite::OnUIDeactivate,
                                  &IOleInPlaceSite::OnInPlaceDeactivate, &IOleInPlaceSite::DiscardUndoState,
                                  &IOleInPlaceSite::DeactivateAndUndo, &IOleInPlaceSite::OnPosRectChange),
              12);
    // Storage and stream share several names but not their slots: Commit is in slot 9 here and in
    // 8 for IStream, Stat in 17 here and in 12 there.
    EXPECT_EQ(methodsAfterUnknown(&IStorage::CreateStream, &IStorage::OpenStream, &IStorage::CreateStorage,
                                  &IStorage::OpenStorage, &IStorage::CopyTo, &IStorage::MoveElementTo,
                                  &IStorage::Commit, &IStorage::Revert, &IStorage::EnumElements,
                                  &IStorage::DestroyElement, &IStorage::RenameElement, &IStorage::SetElementTimes,
                                  &IStorage::SetClass, &IStorage::SetStateBits, &IStorage::Stat),
              15);
    // Read and Write belong to ISequentialStream in the standard headers, so they lead in slots 3
    // and 4, ahead of Seek.
    EXPECT_EQ(methodsAfterUnknown(&IStream::Read, &IStream::Write, &IStream::Seek, &IStream::SetSize, &IStream::CopyTo,
                                  &IStream::Commit, &IStream::Revert, &IStream::LockRegion, &IStream::UnlockRegion,
                                  &IStream::Stat, &IStream::Clone),
              11);
    // GetExtent is what IViewObject2 adds to IViewObject, so it follows the six older methods, in
    // slot 9.
    EXPECT_EQ(methodsAfterUnknown(&IViewObject2::Draw, &IViewObject2::GetColorSet, &IViewObject2::Freeze,
                                  &IViewObject2::Unfreeze, &IViewObject2::SetAdvise, &IViewObject2::GetAdvise,
                                  &IViewObject2::GetExtent),
              7);
    // UpdateCache and DiscardCache extend IOleCache and so come after its five methods, in slots 8
    // and 9.
    EXPECT_EQ(
        methodsAfterUnknown(&IOleCache2::Cache, &IOleCache2::Uncache, &IOleCache2::EnumCache, &IOleCache2::InitCache,
                            &IOleCache2::SetData, &IOleCache2::UpdateCache, &IOleCache2::DiscardCache),
        7);
    EXPECT_EQ(methodsAfterUnknown(&IOleLink::SetUpdateOptions, &IOleLink::GetUpdateOptions, &IOleLink::SetSourceMoniker,
                                  &IOleLink::GetSourceMoniker, &IOleLink::SetSourceDisplayName,
                                  &IOleLink::GetSourceDisplayName, &IOleLink::BindToSource, &IOleLink::BindIfRunning,
                                  &IOleLink::GetBoundSource, &IOleLink::UnbindSource, &IOleLink::Update),
              11);
    EXPECT_EQ(methodsAfterUnknown(&IMessageFilter::HandleInComingCall, &IMessageFilter::RetryRejectedCall,
                                  &IMessageFilter::MessagePending),
              3);
}

// The same check for the automation, type information and moniker interfaces; a -1 in place of the
// count means at least one listed method is out of its slot.
TEST(ComDeclarations, AutomationAndMonikerMethodsSitInTheStandardOrder) {
    EXPECT_EQ(methodsAfterUnknown(&IDispatch::GetTypeInfoCount, &IDispatch::GetTypeInfo, &IDispatch::GetIDsOfNames,
                                  &IDispatch::Invoke),
              4);
    EXPECT_EQ(methodsAfterUnknown(&IEnumVARIANT::Next, &IEnumVARIANT::Skip, &IEnumVARIANT::Reset, &IEnumVARIANT::Clone),
              4);
    // GetIDsOfNames and Invoke are in slots 10 and 11 here but in 5 and 6 for IDispatch, so the
    // two tables must be kept apart despite the matching names.
    EXPECT_EQ(methodsAfterUnknown(&ITypeInfo::GetTypeAttr, &ITypeInfo::GetTypeComp, &ITypeInfo::GetFuncDesc,
                                  &ITypeInfo::GetVarDesc, &ITypeInfo::GetNames, &ITypeInfo::GetRefTypeOfImplType,
                                  &ITypeInfo::GetImplTypeFlags, &ITypeInfo::GetIDsOfNames, &ITypeInfo::Invoke,
                                  &ITypeInfo::GetDocumentation, &ITypeInfo::GetDllEntry, &ITypeInfo::GetRefTypeInfo,
                                  &ITypeInfo::AddressOfMember, &ITypeInfo::CreateInstance, &ITypeInfo::GetMops,
                                  &ITypeInfo::GetContainingTypeLib, &ITypeInfo::ReleaseTypeAttr,
                                  &ITypeInfo::ReleaseFuncDesc, &ITypeInfo::ReleaseVarDesc),
              19);
    // A moniker is also an IPersistStream: its five methods fill slots 3 to 7 and BindToObject
    // follows in 8. The last of the 20, IsSystemMoniker, is in slot 22.
    EXPECT_EQ(methodsAfterUnknown(&IMoniker::GetClassID, &IMoniker::IsDirty, &IMoniker::Load, &IMoniker::Save,
                                  &IMoniker::GetSizeMax, &IMoniker::BindToObject, &IMoniker::BindToStorage,
                                  &IMoniker::Reduce, &IMoniker::ComposeWith, &IMoniker::Enum, &IMoniker::IsEqual,
                                  &IMoniker::Hash, &IMoniker::IsRunning, &IMoniker::GetTimeOfLastChange,
                                  &IMoniker::Inverse, &IMoniker::CommonPrefixWith, &IMoniker::RelativePathTo,
                                  &IMoniker::GetDisplayName, &IMoniker::ParseDisplayName, &IMoniker::IsSystemMoniker),
              20);
    EXPECT_EQ(methodsAfterUnknown(&IBindCtx::RegisterObjectBound, &IBindCtx::RevokeObjectBound,
                                  &IBindCtx::ReleaseBoundObjects, &IBindCtx::SetBindOptions, &IBindCtx::GetBindOptions,
                                  &IBindCtx::GetRunningObjectTable, &IBindCtx::RegisterObjectParam,
                                  &IBindCtx::GetObjectParam, &IBindCtx::EnumObjectParam, &IBindCtx::RevokeObjectParam),
              10);
    EXPECT_EQ(methodsAfterUnknown(&IRunningObjectTable::Register, &IRunningObjectTable::Revoke,
                                  &IRunningObjectTable::IsRunning, &IRunningObjectTable::GetObject,
                                  &IRunningObjectTable::NoteChangeTime, &IRunningObjectTable::GetTimeOfLastChange,
                                  &IRunningObjectTable::EnumRunning),
              7);
    EXPECT_EQ(methodsAfterUnknown(&IEnumMoniker::Next, &IEnumMoniker::Skip, &IEnumMoniker::Reset, &IEnumMoniker::Clone),
              4);
    EXPECT_EQ(methodsAfterUnknown(&IEnumString::Next, &IEnumString::Skip, &IEnumString::Reset, &IEnumString::Clone), 4);
}

// QueryInterface selects an interface by id alone. Two interfaces sharing an id could hand a
// caller a pointer to a table with a different layout, so the slot checks above are of use only
// while the ids stay distinct.
TEST(ComDeclarations, InterfaceIdsAreDistinctAndInTheOleFamily) {
    // The order has no meaning beyond the failure message, which prints positions counted from 0.
    // A clash reported as "7 and 8" means IID_IStorage and IID_IStream.
    const std::vector<IID> ids = {IID_IUnknown,
                                  IID_IClassFactory,
                                  IID_IMalloc,
                                  IID_IMessageFilter,
                                  IID_IExternalConnection,
                                  IID_IEnumUnknown,
                                  IID_ILockBytes,
                                  IID_IStorage,
                                  IID_IStream,
                                  IID_IEnumSTATSTG,
                                  IID_IPersist,
                                  IID_IPersistStream,
                                  IID_IPersistStorage,
                                  IID_IPersistFile,
                                  IID_IEnumFORMATETC,
                                  IID_IEnumSTATDATA,
                                  IID_IDataObject,
                                  IID_IAdviseSink,
                                  IID_IAdviseSink2,
                                  IID_IDataAdviseHolder,
                                  IID_IDropSource,
                                  IID_IDropTarget,
                                  IID_IParseDisplayName,
                                  IID_IOleContainer,
                                  IID_IOleItemContainer,
                                  IID_IEnumOLEVERB,
                                  IID_IViewObject,
                                  IID_IViewObject2,
                                  IID_IOleAdviseHolder,
                                  IID_IOleObject,
                                  IID_IOleClientSite,
                                  IID_IOleLink,
                                  IID_IOleCache,
                                  IID_IOleCache2,
                                  IID_IRunnableObject,
                                  IID_IOleWindow,
                                  IID_IOleInPlaceObject,
                                  IID_IOleInPlaceUIWindow,
                                  IID_IOleInPlaceFrame,
                                  IID_IOleInPlaceActiveObject,
                                  IID_IOleInPlaceSite,
                                  IID_IDispatch,
                                  IID_ITypeInfo,
                                  IID_IEnumVARIANT,
                                  IID_IBindCtx,
                                  IID_IMoniker,
                                  IID_IRunningObjectTable,
                                  IID_IEnumString,
                                  IID_IEnumMoniker};
    // Starting j at i + 1 compares each pair once and no id with itself; 49 ids make 49 * 48 / 2 =
    // 1176 comparisons.
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_FALSE(IsEqualIID(ids[i], ids[j])) << i << " and " << j;
    // Distinctness alone would accept a mistyped id that happens to be unique, so the first field
    // of a few ids is also pinned to its published value.
    EXPECT_EQ(IID_IOleObject.Data1, 0x112u);
    EXPECT_EQ(IID_IDataObject.Data1, 0x10Eu);
    EXPECT_EQ(IID_IOleInPlaceSite.Data1, 0x119u);
    EXPECT_EQ(IID_IExternalConnection.Data1, 0x19u);
    EXPECT_EQ(IID_IDispatch.Data1, 0x20400u);
    EXPECT_EQ(IID_IMoniker.Data1, 0xFu);
}
