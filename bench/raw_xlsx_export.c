/* The yardstick for the statement export: the same rows written the shortest
 * way the two libraries allow, SQLite's C API straight into libxlsxwriter, with
 * the workbook options the program uses (constant memory, zip64). No Qt.
 *
 * Usage: raw_xlsx_export DATABASE CARD OUTPUT.xlsx
 * Writes every column of the card's tblAccount rows, no header, money as a
 * number of yuan, the stored date text as a date cell. Prints the row count and
 * the seconds from the query to the closed file (the database open excluded).
 */

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

/* Runs one query for a card in SQLite and streams its rows straight into an xlsx workbook, then
   prints the row count and elapsed seconds. main drives it all: it prepares the statement, opens
   the workbook, finds two special columns by name, then steps through the rows and picks each
   cell's form from SQLite's storage class. The two parsing helpers decide only whether a text
   becomes a date cell. Rows must go out in ascending order within a sheet, because constant memory
   mode keeps just the current row. Closing the workbook assembles the file, so its result counts
   as a write result too. */
#define ROWS_PER_SHEET LXW_ROW_MAX

/* Folds the digits from left to right, so "07" gives 0, then 0 * 10 + 7 = 7. It does no length
   check: the caller must know that from + count lies inside the text. After a return of 0, *value
   holds a partial number and must not be used. */
static int digits(const unsigned char *text, int from, int count, int *value)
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
static int parse_stored_date(const unsigned char *text, int bytes, lxw_datetime *when)
{
    int year, month, day, hour, minute, second;
    /* The length is tested first, so the fixed offsets, here and in the digit reads below, stay
       inside the text. */
    if (bytes != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return 0;
    if (!digits(text, 0, 4, &year) || !digits(text, 5, 2, &month) || !digits(text, 8, 2, &day)
        || !digits(text, 11, 2, &hour) || !digits(text, 14, 2, &minute) || !digits(text, 17, 2, &second))
        return 0;
    /* Filled only once all six fields have parsed, so a rejected text leaves the caller's struct
       untouched. */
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

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s DATABASE CARD OUTPUT.xlsx\n", argv[0]);
        return 2;
    }
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
        return 1;
    }
    const double started = seconds_now();
    sqlite3_stmt *query = NULL;
    if (sqlite3_prepare_v2(db, "SELECT * FROM \"tblAccount\" WHERE \"CardID\" = ?", -1, &query, NULL) != SQLITE_OK) {
        fprintf(stderr, "cannot prepare: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    /* SQLITE_STATIC makes SQLite keep the pointer instead of copying the text; argv outlives the
       statement, so that holds. */
    sqlite3_bind_text(query, 1, argv[2], -1, SQLITE_STATIC);

    lxw_workbook_options options = {0};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(argv[3], &options);
    if (!book) {
        fprintf(stderr, "cannot create %s\n", argv[3]);
        return 1;
    }
    lxw_format *date_format = workbook_add_format(book);
    format_set_num_format(date_format, "yyyy-mm-dd hh:mm:ss");

    /* Column names are known once the statement is prepared, so the lookup is done once, before
       the first step. A column that is not found stays -1, which no index equals, and its special
       treatment is then skipped. */
    const int columns = sqlite3_column_count(query);
    int money_column = -1, date_column = -1;
    for (int c = 0; c < columns; ++c) {
        if (sqlite3_stricmp(sqlite3_column_name(query, c), "Momeny") == 0)
            money_column = c;
        if (sqlite3_stricmp(sqlite3_column_name(query, c), "date") == 0)
            date_column = c;
    }

    lxw_worksheet *sheet = NULL;
    long long rows = 0;
    lxw_error error = LXW_NO_ERROR;
    int step;
    /* The write error is tested before stepping, so a failed cell ends the loop without fetching
       another row. */
    while (error == LXW_NO_ERROR && (step = sqlite3_step(query)) == SQLITE_ROW) {
        /* Remainder 0 opens a sheet: with 1048576 rows to a sheet, row 1048576 (counted from 0)
           becomes row 0 of the second one. An empty result adds no sheet here. */
        if (rows % ROWS_PER_SHEET == 0)
            sheet = workbook_add_worksheet(book, NULL);
        const lxw_row_t row = (lxw_row_t)(rows % ROWS_PER_SHEET);
        for (int c = 0; c < columns && error == LXW_NO_ERROR; ++c) {
            switch (sqlite3_column_type(query, c)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                /* Amounts are stored as whole ten-thousandths, so 12345 is written as 1.2345. */
                if (c == money_column)
                    error = worksheet_write_number(sheet, row, (lxw_col_t)c,
                                                   (double)sqlite3_column_int64(query, c) / 10000.0, NULL);
                else
                    error = worksheet_write_number(sheet, row, (lxw_col_t)c,
                                                   (double)sqlite3_column_int64(query, c), NULL);
                break;
            case SQLITE_FLOAT:
                error = worksheet_write_number(sheet, row, (lxw_col_t)c, sqlite3_column_double(query, c), NULL);
                break;
            default: {
                /* The text is fetched before its length, because the fetch may convert the value
                   and the byte count must describe the converted form. Text and blobs both arrive
                   here. */
                const unsigned char *text = sqlite3_column_text(query, c);
                const int bytes = sqlite3_column_bytes(query, c);
                lxw_datetime when;
                /* A date text in another form falls through to the string branch, so its content
                   is kept. An empty text writes no cell. */
                if (c == date_column && parse_stored_date(text, bytes, &when))
                    error = worksheet_write_datetime(sheet, row, (lxw_col_t)c, &when, date_format);
                else if (bytes > 0)
                    error = worksheet_write_string(sheet, row, (lxw_col_t)c, (const char *)text, NULL);
                break;
            }
            }
        }
        ++rows;
    }
    /* The statement goes first: sqlite3_close refuses a connection that still has unfinalized
       statements. */
    sqlite3_finalize(query);
    sqlite3_close(db);
    /* Closed even after a failed write, since this also frees the workbook. The earlier error wins
       over the one from closing. */
    const lxw_error close_error = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = close_error;
    if (error != LXW_NO_ERROR) {
        fprintf(stderr, "writing failed: %s\n", lxw_strerror(error));
        remove(argv[3]);
        return 1;
    }
    printf("%lld %.6f\n", rows, seconds_now() - started);
    return 0;
}
