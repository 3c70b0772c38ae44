#include "recording_share_facility.h"

void RecordingShareFacility::share(const QString &text, const QString &subject)
{
    shares.append({text, subject});
}
