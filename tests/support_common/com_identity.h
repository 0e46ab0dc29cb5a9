// Checks of COM's identity rules, run on every object the platform hands out.
#pragma once
#include <vector>
#include <gtest/gtest.h>
#include "platform/com.h"

// QueryInterface is reflexive, symmetric and transitive over `interfaces`; every interface
// answers IID_IUnknown with one pointer; an unknown id gives E_NOINTERFACE and a null out; a
// null out pointer is refused; the checks leave the reference count where it was.
::testing::AssertionResult followsComIdentityRules(IUnknown* object, const std::vector<IID>& interfaces);

// Through the factory: an outer unknown with an id other than IID_IUnknown is refused with
// CLASS_E_NOAGGREGATION; with IID_IUnknown the inner unknown answers IID_IUnknown with itself,
// and `inner` (an interface of the object) delegates IUnknown and its references to the outer.
// A factory that does not aggregate must refuse both with CLASS_E_NOAGGREGATION.
::testing::AssertionResult aggregatesByTheRules(IClassFactory* factory, REFIID inner, bool aggregates = true);
