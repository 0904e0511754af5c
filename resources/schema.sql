-- Schema of db1.sqlite, applied once when the data folder has no database yet.
--
-- Date-times (calllog.starttime, calllog.endtime, persons.createtime) are stored as
-- local-time ISO text 'yyyy-MM-dd HH:mm:ss': it sorts correctly as text and reads back
-- with QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss").
--
-- Statements are separated by a semicolon at the end of a line; the loader splits on that,
-- so no semicolon may appear inside a literal here.

PRAGMA user_version = 1;

-- One row per dialled call. status is 0 while the call is open and 1 once closed; the
-- insert never sets it, so the default matters.
CREATE TABLE calllog (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    phonenum  TEXT,
    name      TEXT,
    portnum   TEXT,
    starttime TEXT,
    endtime   TEXT,
    taskid    TEXT,
    status    INTEGER NOT NULL DEFAULT 0,
    result    TEXT
);
-- Closing a call looks its row up by number, task and open status.
CREATE INDEX calllog_open_call ON calllog (phonenum, taskid, status);
-- The history window filters by result.
CREATE INDEX calllog_result ON calllog (result);

-- The number list of the current task, rewritten as a whole on every save and read back
-- in insertion (rowid) order.
CREATE TABLE sendprogress (
    sendno TEXT,
    rmb    TEXT,
    tim    TEXT,
    name   TEXT,
    tag    TEXT
);

-- Task state; only the row with id '1' is used.
CREATE TABLE content (
    id          TEXT PRIMARY KEY,
    sendcontent TEXT,
    curindex    TEXT
);
INSERT INTO content (id, sendcontent, curindex) VALUES ('1', '', '1');

-- The Do-Not-Call list, also the object table of metadata class 'psn': one column per
-- classprops row of that class. Rows imported from a file get the local creation time.
-- Declared sizes and types matter: the property editor's writes cut text to the declared
-- size and convert values by the declared type.
-- The program adds a digits column (the id as dialled), its index and the triggers that fill
-- it when it opens the file (storage/persondigits.cpp), so new and old files get the same.
CREATE TABLE persons (
    id         VARCHAR(50) NOT NULL PRIMARY KEY,
    createtime DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')),
    name       VARCHAR(50),
    remark     VARCHAR(255),
    creator    VARCHAR(50)
);
CREATE INDEX persons_createtime ON persons (createtime);

-- Metadata classes and the table holding each class's objects.
CREATE TABLE classes (
    id        TEXT PRIMARY KEY,
    name      TEXT,
    propTable TEXT
);
INSERT INTO classes (id, name, propTable) VALUES ('psn', 'Do Not Call', 'persons');

-- One row per property of a class. attr bits: 1+32 system, 4 key, 8 read-only,
-- 16 may be empty, 64 password, 128 choice list, 512 hidden in lists, 1024 hidden in import.
CREATE TABLE classprops (
    class        TEXT NOT NULL,
    prop         TEXT NOT NULL,
    name         TEXT,
    attr         INTEGER DEFAULT 0,
    dataType     TEXT,
    length       INTEGER DEFAULT 0,
    defaultValue TEXT,
    remark       TEXT,
    dispIndex    INTEGER,
    PRIMARY KEY (class, prop)
);
INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex)
    VALUES ('psn', 'id', 'Phone Number', 4, 'text', 20, NULL, 'the number exactly as dialled', 1);
INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex)
    VALUES ('psn', 'name', 'Name', 16, 'text', 30, NULL, NULL, 2);
INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex)
    VALUES ('psn', 'remark', 'Remark', 16, 'text', 30, NULL, NULL, 3);
INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex)
    VALUES ('psn', 'createtime', 'Created', 49, 'datetime', 19, NULL, 'filled with the current time on save', 4);
INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex)
    VALUES ('psn', 'creator', 'Creator', 49, 'text', 20, NULL, 'filled with the creator name on save', 5);

-- A class also takes the properties of every class listed here as its ancestor.
CREATE TABLE ClassHierarchy (
    class      TEXT NOT NULL,
    classChild TEXT NOT NULL,
    PRIMARY KEY (class, classChild)
);
