// The PostgreSQL client functions the data layer calls, from the library the
// Qt driver of a server location has loaded (LazyLibrary.h).

#include "data/engines/LazyLibrary.h"

#include <libpq-fe.h>

#ifndef CORVAN_LIBPQ_SONAME
#define CORVAN_LIBPQ_SONAME "libpq.so.5"
#endif

#define PQ_FUNCTION(result, name, parameters, arguments)                                                  \
    CORVAN_LAZY_FUNCTION(CORVAN_LIBPQ_SONAME, result, name, parameters, arguments)

PQ_FUNCTION(void, PQclear, (PGresult * res), (res))
PQ_FUNCTION(char *, PQcmdTuples, (PGresult * res), (res))
PQ_FUNCTION(int, PQconsumeInput, (PGconn * conn), (conn))
PQ_FUNCTION(char *, PQerrorMessage, (const PGconn *conn), (conn))
PQ_FUNCTION(int, PQflush, (PGconn * conn), (conn))
PQ_FUNCTION(char *, PQfname, (const PGresult *res, int field_num), (res, field_num))
PQ_FUNCTION(void, PQfreemem, (void *ptr), (ptr))
PQ_FUNCTION(Oid, PQftype, (const PGresult *res, int field_num), (res, field_num))
PQ_FUNCTION(PGresult *, PQgetResult, (PGconn * conn), (conn))
PQ_FUNCTION(int, PQgetisnull, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
PQ_FUNCTION(int, PQgetlength, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
PQ_FUNCTION(char *, PQgetvalue, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
PQ_FUNCTION(int, PQisBusy, (PGconn * conn), (conn))
PQ_FUNCTION(int, PQisnonblocking, (const PGconn *conn), (conn))
PQ_FUNCTION(int, PQnfields, (const PGresult *res), (res))
PQ_FUNCTION(int, PQntuples, (const PGresult *res), (res))
PQ_FUNCTION(char *, PQresultErrorField, (const PGresult *res, int fieldcode), (res, fieldcode))
PQ_FUNCTION(char *, PQresultErrorMessage, (const PGresult *res), (res))
PQ_FUNCTION(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
PQ_FUNCTION(int, PQsendQuery, (PGconn * conn, const char *query), (conn, query))
PQ_FUNCTION(int, PQsendQueryParams,
            (PGconn * conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues,
             const int *paramLengths, const int *paramFormats, int resultFormat),
            (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
PQ_FUNCTION(int, PQsetSingleRowMode, (PGconn * conn), (conn))
PQ_FUNCTION(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg))
PQ_FUNCTION(int, PQsocket, (const PGconn *conn), (conn))
PQ_FUNCTION(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
PQ_FUNCTION(PGTransactionStatusType, PQtransactionStatus, (const PGconn *conn), (conn))
PQ_FUNCTION(unsigned char *, PQunescapeBytea, (const unsigned char *strtext, size_t *retbuflen), (strtext, retbuflen))
PQ_FUNCTION(int, PQbackendPID, (const PGconn *conn), (conn))
PQ_FUNCTION(PQconninfoOption *, PQconninfoParse, (const char *conninfo, char **errmsg), (conninfo, errmsg))
PQ_FUNCTION(void, PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))
PQ_FUNCTION(char *, PQhost, (const PGconn *conn), (conn))
PQ_FUNCTION(char *, PQport, (const PGconn *conn), (conn))
PQ_FUNCTION(int, PQenterPipelineMode, (PGconn * conn), (conn))
PQ_FUNCTION(int, PQexitPipelineMode, (PGconn * conn), (conn))
PQ_FUNCTION(PGpipelineStatus, PQpipelineStatus, (const PGconn *conn), (conn))
PQ_FUNCTION(int, PQpipelineSync, (PGconn * conn), (conn))
PQ_FUNCTION(int, PQsendPrepare,
            (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes),
            (conn, stmtName, query, nParams, paramTypes))
PQ_FUNCTION(int, PQsendQueryPrepared,
            (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths,
             const int *paramFormats, int resultFormat),
            (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
