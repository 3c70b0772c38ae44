# Plain values of the texts the client keeps only in encoded form. The defaults point every
# environment at the local stand-in service; override any of them with -D<NAME>=<value>.
set(TALLYVANE_STANDIN_URL "http://127.0.0.1:8787/" CACHE STRING "Address of the local stand-in service")

set(TALLYVANE_BASE_URL_QA "${TALLYVANE_STANDIN_URL}" CACHE STRING "Base address of the test environment")
set(TALLYVANE_BASE_URL_STG "${TALLYVANE_STANDIN_URL}" CACHE STRING "Base address of the staging environment")
set(TALLYVANE_BASE_URL_PROD "${TALLYVANE_STANDIN_URL}" CACHE STRING "Base address of the production environment")

set(TALLYVANE_CLIENT_ID "tallyvane-desktop" CACHE STRING "Value sent as client_id")
set(TALLYVANE_ENVELOPE_FIELD1_NAME "app_channel" CACHE STRING "Name of the first fixed envelope field")
set(TALLYVANE_ENVELOPE_FIELD1_VALUE "store" CACHE STRING "Value of the first fixed envelope field")
set(TALLYVANE_ENVELOPE_FIELD2_NAME "os_family" CACHE STRING "Name of the second fixed envelope field")
set(TALLYVANE_ENVELOPE_FIELD2_VALUE "ios" CACHE STRING "Value of the second fixed envelope field")

set(TALLYVANE_PATH_PHONE_LOGIN "api/customer/login" CACHE STRING "Path of the PIN and one-time-code login")
set(TALLYVANE_PATH_TOKEN_LOGIN "api/customer/session" CACHE STRING "Path of the token login")
set(TALLYVANE_TOKEN_LOGIN_FIELD1_NAME "refresh_profile" CACHE STRING "First fixed field of the token login")
set(TALLYVANE_TOKEN_LOGIN_FIELD2_NAME "silent_login" CACHE STRING "Second fixed field of the token login")

set(TALLYVANE_PATH_TRIP_HISTORY "api/transport/history" CACHE STRING "Path of the trip history")
set(TALLYVANE_PATH_PARCEL_HISTORY "api/parcel/history" CACHE STRING "Path of the parcel history and parcel detail")
set(TALLYVANE_PATH_FOOD_HISTORY "api/food/history" CACHE STRING "Path of the food history")
set(TALLYVANE_PATH_TRIP_DETAIL "api/transport/detail" CACHE STRING "Path of the trip detail")
set(TALLYVANE_PATH_FOOD_DETAIL "api/food/detail" CACHE STRING "Path of the food detail")
set(TALLYVANE_CHECK_FIELD1_NAME "with_route" CACHE STRING "First fixed field of the detail calls")
set(TALLYVANE_CHECK_FIELD2_NAME "with_payment" CACHE STRING "Second fixed field of the detail calls")
set(TALLYVANE_TRIP_PAYMENT_FIELD "payment_method" CACHE STRING "Payment field of a trip detail")
set(TALLYVANE_FOOD_GROUP_FLAG "is_group_order" CACHE STRING "Group-order flag of a food detail")
set(TALLYVANE_FOOD_GROUP_MEMBERS "group_members" CACHE STRING "Group members' list of a food detail")

set(TALLYVANE_UPDATE_URL "${TALLYVANE_STANDIN_URL}app/latest.json" CACHE STRING "Address of the update document")

set(TALLYVANE_REMOVED_SERVICE_1 "E" CACHE STRING "Retired service code removed from a restored selection")
set(TALLYVANE_REMOVED_SERVICE_2 "M" CACHE STRING "Retired service code removed from a restored selection")
set(TALLYVANE_REMOVED_SERVICE_3 "S" CACHE STRING "Retired service code removed from a restored selection")
