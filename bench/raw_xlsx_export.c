/* The yardstick for the statement export: the same rows written the shortest
 * way the libraries allow, the engine's C client straight into libxlsxwriter,
 * with the workbook options the program uses (constant memory, zip64). No Qt.
 *
 * Usage: raw_xlsx_export DATABASE CARD OUTPUT.xlsx [SQL]
 *        raw_xlsx_export_server LOCATION CARD OUTPUT.xlsx [SQL]
 * The first reads a SQLite file; the second (built with RAW_EXPORT_SERVER, so
 * that each links its own client library only) a "postgresql://" location
 * through libpq in single-row mode (each row handed over as it arrives, as
 * the program streams it). SQL is the statement with one placeholder for the
 * card ("?" for SQLite, "$1" for PostgreSQL), by default every column of the
 * card's tblAccount rows in no order. Writes no header, money as a number of
 * yuan, the stored date text as a date cell. Prints the row count and the
 * seconds from the query to the closed file (the connection excluded).
 */

#ifdef RAW_EXPORT_SERVER
#include <libpq-fe.h>
#else
#include <sqlite3.h>
#endif
#include <xlsxwriter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#define ROWS_PER_SHEET LXW_ROW_MAX
#define MAX_COLUMNS 64

static int digits(const char *text, int from, int count, int *value)
{
    *value = 0;
    for (int i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        *value = *value * 10 + (text[i] - '0');
    }
    return 1;
}

/* "yyyy-MM-dd HH:mm:ss" into its fields; 0 when the text has another form. */
static int parse_stored_date(const char *text, int bytes, lxw_datetime *when)
{
    int year, month, day, hour, minute, second;
    if (bytes != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return 0;
    if (!digits(text, 0, 4, &year) || !digits(text, 5, 2, &month) || !digits(text, 8, 2, &day)
        || !digits(text, 11, 2, &hour) || !digits(text, 14, 2, &minute) || !digits(text, 17, 2, &second))
        return 0;
    when->year = year;
    when->month = month;
    when->day = day;
    when->hour = hour;
    when->min = minute;
    when->sec = second;
    return 1;
}

static double seconds_now(void)
{
    struct timespec now;
    /* The monotonic clock is not moved by changes to the system time, so the difference of two
       readings is a true duration. */
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* One workbook, written row after row. */
struct writer {
    lxw_workbook *book;
    lxw_worksheet *sheet;
    lxw_format *date_format;
    long long rows;
    lxw_row_t row;
    lxw_error error;
};

static int writer_open(struct writer *w, const char *path)
{
    lxw_workbook_options options = {0};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    memset(w, 0, sizeof *w);
    w->book = workbook_new_opt(path, &options);
    if (!w->book)
        return 0;
    w->date_format = workbook_add_format(w->book);
    format_set_num_format(w->date_format, "yyyy-mm-dd hh:mm:ss");
    return 1;
}

static void writer_row(struct writer *w)
{
    if (w->rows % ROWS_PER_SHEET == 0)
        w->sheet = workbook_add_worksheet(w->book, NULL);
    w->row = (lxw_row_t)(w->rows % ROWS_PER_SHEET);
    ++w->rows;
}

static void writer_number(struct writer *w, int column, double value)
{
    if (w->error == LXW_NO_ERROR)
        w->error = worksheet_write_number(w->sheet, w->row, (lxw_col_t)column, value, NULL);
}

static void writer_text(struct writer *w, int column, const char *text, int bytes, int is_date)
{
    lxw_datetime when;
    if (w->error != LXW_NO_ERROR)
        return;
    if (is_date && parse_stored_date(text, bytes, &when))
        w->error = worksheet_write_datetime(w->sheet, w->row, (lxw_col_t)column, &when, w->date_format);
    else if (bytes > 0)
        w->error = worksheet_write_string(w->sheet, w->row, (lxw_col_t)column, text, NULL);
}

static int writer_close(struct writer *w, const char *path)
{
    const lxw_error close_error = workbook_close(w->book);
    if (w->error == LXW_NO_ERROR)
        w->error = close_error;
    if (w->error != LXW_NO_ERROR) {
        fprintf(stderr, "writing failed: %s\n", lxw_strerror(w->error));
        remove(path);
        return 0;
    }
    return 1;
}

/* The reader returns the rows written, or -1 (the reason on standard error). */
#ifndef RAW_EXPORT_SERVER
static long long from_sqlite(const char *location, const char *card, const char *path, const char *sql,
                             double *started)
{
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(location, &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s: %s\n", location, sqlite3_errmsg(db));
        return -1;
    }
    *started = seconds_now();
    sqlite3_stmt *query = NULL;
    if (sqlite3_prepare_v2(db, sql ? sql : "SELECT * FROM \"tblAccount\" WHERE \"CardID\" = ?", -1, &query, NULL)
        != SQLITE_OK) {
        fprintf(stderr, "cannot prepare: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    sqlite3_bind_text(query, 1, card, -1, SQLITE_STATIC);
    struct writer w;
    if (!writer_open(&w, path)) {
        fprintf(stderr, "cannot create %s\n", path);
        return -1;
    }
    const int columns = sqlite3_column_count(query);
    int money_column = -1, date_column = -1;
    for (int c = 0; c < columns; ++c) {
        if (sqlite3_stricmp(sqlite3_column_name(query, c), "Momeny") == 0)
            money_column = c;
        if (sqlite3_stricmp(sqlite3_column_name(query, c), "date") == 0)
            date_column = c;
    }
    int step;
    while (w.error == LXW_NO_ERROR && (step = sqlite3_step(query)) == SQLITE_ROW) {
        writer_row(&w);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(query, c)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                writer_number(&w, c, (double)sqlite3_column_int64(query, c) / (c == money_column ? 10000.0 : 1.0));
                break;
            case SQLITE_FLOAT:
                writer_number(&w, c, sqlite3_column_double(query, c));
                break;
            default: {
                const char *text = (const char *)sqlite3_column_text(query, c);
                writer_text(&w, c, text, sqlite3_column_bytes(query, c), c == date_column);
                break;
            }
            }
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return writer_close(&w, path) ? w.rows : -1;
}

#else
/* libpq's single-row mode: every row its own result, as soon as it arrived. */
static long long from_server(const char *location, const char *card, const char *path, const char *sql,
                             double *started)
{
    PGconn *connection = PQconnectdb(location);
    if (PQstatus(connection) != CONNECTION_OK) {
        fprintf(stderr, "cannot connect: %s\n", PQerrorMessage(connection));
        return -1;
    }
    *started = seconds_now();
    const char *values[1] = {card};
    if (!PQsendQueryParams(connection, sql ? sql : "SELECT * FROM \"tblAccount\" WHERE \"CardID\" = $1", 1, NULL,
                           values, NULL, NULL, 0)
        || !PQsetSingleRowMode(connection)) {
        fprintf(stderr, "cannot send: %s\n", PQerrorMessage(connection));
        return -1;
    }
    struct writer w;
    if (!writer_open(&w, path)) {
        fprintf(stderr, "cannot create %s\n", path);
        return -1;
    }
    enum { TEXT, NUMBER, MONEY, DATE } kinds[MAX_COLUMNS];
    int columns = -1;
    int failed = 0;
    PGresult *result;
    while ((result = PQgetResult(connection)) != NULL) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE) {
            if (columns < 0) {
                columns = PQnfields(result) < MAX_COLUMNS ? PQnfields(result) : MAX_COLUMNS;
                for (int c = 0; c < columns; ++c) {
                    const Oid type = PQftype(result, c);
                    if (strcasecmp(PQfname(result, c), "Momeny") == 0)
                        kinds[c] = MONEY;
                    else if (type == 1114 || type == 1184)
                        kinds[c] = DATE;
                    else if (type == 20 || type == 21 || type == 23 || type == 700 || type == 701 || type == 1700)
                        kinds[c] = NUMBER;
                    else
                        kinds[c] = TEXT;
                }
            }
            if (w.error == LXW_NO_ERROR) {
                writer_row(&w);
                for (int c = 0; c < columns; ++c) {
                    if (PQgetisnull(result, 0, c))
                        continue;
                    const char *cell = PQgetvalue(result, 0, c);
                    switch (kinds[c]) {
                    case MONEY:
                        writer_number(&w, c, (double)strtoll(cell, NULL, 10) / 10000.0);
                        break;
                    case NUMBER:
                        writer_number(&w, c, strtod(cell, NULL));
                        break;
                    default:
                        writer_text(&w, c, cell, PQgetlength(result, 0, c), kinds[c] == DATE);
                        break;
                    }
                }
            }
        } else if (status != PGRES_TUPLES_OK) {
            fprintf(stderr, "query failed: %s\n", PQresultErrorMessage(result));
            failed = 1;
        }
        PQclear(result);
    }
    PQfinish(connection);
    if (!writer_close(&w, path) || failed)
        return -1;
    return w.rows;
}
#endif

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s DATABASE CARD OUTPUT.xlsx [SQL]\n", argv[0]);
        return 2;
    }
    const char *sql = argc == 5 ? argv[4] : NULL;
    double started = 0;
#ifdef RAW_EXPORT_SERVER
    const long long rows = from_server(argv[1], argv[2], argv[3], sql, &started);
#else
    const long long rows = from_sqlite(argv[1], argv[2], argv[3], sql, &started);
#endif
    if (rows < 0)
        return 1;
    printf("%lld %.6f\n", rows, seconds_now() - started);
    return 0;
}
