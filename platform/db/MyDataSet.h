#pragma once
// Datasets on a MyConnection: a query (any SQL text, with bound parameters) and a table
// (its columns, and new rows inserted with bound values). Opening either connects its
// connection when needed. Fields are looked up by name without regard to case.

#include "MyError.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace db {

class MyConnection;
class RowStream;

enum class DataSetState { dsInactive, dsBrowse, dsInsert };
// What a post-error handler asks for: raise the error, abandon silently, or post again.
enum class DataAction { daFail, daAbort, daRetry };

// One column of a dataset: its name and type, and in a dataset's current row (or the row
// being inserted) its value.
class MyField {
public:
    QString FieldName() const { return m_name; }
    QMetaType DataType() const { return m_type; }
    bool IsBlob() const { return m_type.id() == QMetaType::QByteArray; }

    QVariant Value() const { return m_value; }
    bool IsNull() const { return m_value.isNull(); }
    QString AsString() const;
    qint64 AsInteger() const;
    QByteArray AsBytes() const;
    void setValue(const QVariant &v);
    void setAsString(const QString &v) { setValue(v); }
    void setAsInteger(qint64 v) { setValue(v); }
    // The file's bytes become the value; EDatabaseError when it cannot be read.
    void LoadFromFile(const QString &path);
    // Writes the value's bytes to the file (replacing it); EDatabaseError on failure.
    void SaveToFile(const QString &path) const;

private:
    friend class MyDataSet;
    friend class MyTable;
    QString m_name;
    QMetaType m_type;
    QVariant m_value;
    bool m_assigned = false;
};

class MyDataSet : public QObject {
    Q_OBJECT
public:
    explicit MyDataSet(QObject *owner = nullptr);
    ~MyDataSet() override;

    MyConnection *Connection() const;
    void setConnection(MyConnection *connection);

    DataSetState State() const { return m_state; }
    bool Active() const { return m_state != DataSetState::dsInactive; }
    void Open();
    void Close();

    int FieldCount() const { return int(m_fields.size()); }
    QStringList FieldNames() const;
    MyField &Fields(int index);
    // EDatabaseError "Field 'name' not found" for an unknown name.
    MyField &FieldByName(const QString &name);
    MyField *FindField(const QString &name);

    // Rows of the open result (a table opens with none fetched; a unidirectional query counts
    // the rows read so far).
    int RecordCount() const { return m_recordCount; }
    // 1-based position of the current row; 0 when there is none.
    int RecNo() const { return m_recNo; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return m_recordCount == 0; }
    void First();
    void Next();
    // A value of the open result by 0-based row and column; invalid outside it (and, for a
    // unidirectional query, for every row but the current one).
    QVariant value(int row, int column) const;

    std::function<void(QObject *sender)> AfterOpen;

signals:
    // The dataset was opened or closed.
    void changed();

protected:
    // Runs the dataset's statement; the result gives the fields and rows.
    virtual QSqlQuery openQuery() = 0;
    // Opens a dataset that reads its rows one at a time; false for one that does not.
    virtual bool openStreamed() { return false; }
    MyConnection &requireConnection();
    void requireActive() const;
    // Opens the dataset on the rows of an executed statement.
    void openOn(QSqlQuery query);
    // Opens the dataset on rows read one at a time.
    void openOn(std::unique_ptr<RowStream> stream);
    void loadRow();
    // Reads the next row of the stream into the one row held; false at its end.
    bool readStreamRow();

    QPointer<MyConnection> m_connection;
    DataSetState m_state = DataSetState::dsInactive;
    std::vector<MyField> m_fields;
    std::vector<QVariantList> m_rows;
    // The result's row number of m_rows[0] (not 0 only for a stream).
    int m_rowBase = 0;
    std::unique_ptr<RowStream> m_stream;
    int m_recordCount = 0;
    int m_recNo = 0;
    bool m_eof = true;

private:
    friend class MyConnection;
    void closeForDisconnect();
};

// Any SQL text; :name placeholders are bound from Params. A statement that returns rows
// opens the dataset on them; one that does not (insert, update, ...) leaves it closed.
class MyQuery : public MyDataSet {
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL WRITE setSQL)
public:
    explicit MyQuery(QObject *owner = nullptr) : MyDataSet(owner) {}

    // Rows are read from the server one at a time as Next asks for them and only the current
    // one is held; First is then allowed only on the first row. Such a query takes no parameters.
    bool UniDirectional() const { return m_uniDirectional; }
    void setUniDirectional(bool v) { m_uniDirectional = v; }

    QString SQL() const { return m_sql; }
    // Closes the dataset; the parameters are kept.
    void setSQL(const QString &sql);
    void setParam(const QString &name, const QVariant &value) { m_params.insert(name, value); }
    void clearParams() { m_params.clear(); }
    // Runs the statement (Open does the same but expects rows).
    void Execute();
    // Rows changed by the last statement that returned none.
    int RowsAffected() const { return m_rowsAffected; }

protected:
    QSqlQuery openQuery() override;
    bool openStreamed() override;

private:
    QString m_sql;
    QVariantMap m_params;
    int m_rowsAffected = 0;
    bool m_uniDirectional = false;
};

// A table of the connection's current database. Opening reads its columns without
// fetching rows. Insert starts a new row; the fields' values set then are sent, bound, by
// Post; Cancel discards the row.
class MyTable : public MyDataSet {
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE setTableName)
public:
    explicit MyTable(QObject *owner = nullptr) : MyDataSet(owner) {}

    QString TableName() const { return m_table; }
    // Closes the dataset.
    void setTableName(const QString &name);

    void Insert();
    void Append() { Insert(); }
    // Sends the new row (one prepared statement per set of assigned columns and session).
    void Post();
    // About the bytes the new row takes as a statement, for comparing with the server's
    // largest packet.
    qint64 RowSize() const;
    void Cancel();

    // (dataset, error, action): called when a post fails; the action starts as daFail.
    std::function<void(QObject *sender, const EDatabaseError &error, DataAction &action)> OnPostError;

protected:
    QSqlQuery openQuery() override;

private:
    QString m_table;
    // The INSERT text of the last post, and which fields it named.
    QString m_insertSql;
    std::vector<bool> m_insertFields;
};

} // namespace db
