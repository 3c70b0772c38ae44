/*
 * Logs each share's text and subject and answers the configured outcome.
 */
#include "recording_share_facility.h"

ShareOutcome RecordingShareFacility::share(const QString &text, const QString &subject)
{
    shares.append({text, subject});
    return outcome;
}
