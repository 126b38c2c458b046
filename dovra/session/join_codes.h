// The join road's code tables: join results and close reasons to session
// states, and the predicates on results and event types.
#ifndef DOVRA_SESSION_JOIN_CODES_H_
#define DOVRA_SESSION_JOIN_CODES_H_

#include <string>

#include "dovra/session/api/dovra_network.h"

namespace dovra {

// The state a join result leads to; *text gets the result's description
// where it has one.
Dovra_Status MapJoinResultToState(int result, std::string* text);
Dovra_Status MapCloseReasonToState(int reason);
// Results 4 and above, except 23 to 25, refuse the join.
bool IsJoinedFailed(int result);
// Results 1 to 3 and 23 to 25 admit the client.
bool IsJoinAccepted(int result);
// Failed results that another attempt cannot change.
bool IsFinalJoinFailure(int result);
bool IsEncryptEventType(int type);
bool IsCallEventType(int type);

}  // namespace dovra

#endif  // DOVRA_SESSION_JOIN_CODES_H_
