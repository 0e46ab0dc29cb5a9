// The count of live COM objects the platform made, which tests expect back at zero.
#pragma once

void noteObjectMade();
void noteObjectGone();
