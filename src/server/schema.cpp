// The server's schema, version by version. Text only: every value a user gives reaches the
// server as a parameter of the functions made here, never as SQL text.
#include "server/schema.h"

#include <string>

#include "register/tenant_fields.h"

namespace {

// The tenant's fields decoded beside its image for SQL's readers, generated from the image,
// so they follow every change of it, also one made with SQL, and cannot be written alone.
std::string DecodedColumns() {
  std::string out;
  for (const TenantField& f : kTenantFields) {
    const std::string at = std::to_string(f.offset), size = std::to_string(f.size);
    std::string type, value;
    if (IsText(f.kind)) {
      type = "text";
      value = "tenants.field_text(image, " + at + ", " + size + ")";
    } else if (f.kind == FieldKind::kAnswer) {
      type = "boolean";
      value = "tenants.field_word(image, " + at + ") <> 0";
    } else {
      type = "integer";
      value = "(tenants.field_word(image, " + at + ") # 32768) - 32768";
    }
    out += "  " + std::string(f.column) + " " + type + " GENERATED ALWAYS AS (" + value + ") STORED,\n";
  }
  return out;
}

// Who may read, and who may change, the rows of register `column`: a role granted it
// (directly or through a role it is a member of), and a role that owns the schema.
std::string Readable(const std::string& column) {
  return "(" + column +
         " IN (SELECT r.register_id FROM tenants.rights r WHERE pg_has_role(current_user, r.role, 'MEMBER'))"
         " OR (SELECT tenants.is_admin()))";
}
std::string Writable(const std::string& column) {
  return "(" + column +
         " IN (SELECT r.register_id FROM tenants.rights r"
         " WHERE r.may_write AND pg_has_role(current_user, r.role, 'MEMBER'))"
         " OR (SELECT tenants.is_admin()))";
}

// Row-level security on a table of registers' rows, forced so that the tables' owner is held
// to the same policies.
std::string Policies(const std::string& table, const std::string& column, bool adminMakes) {
  const std::string t = "tenants." + table;
  const std::string makes = adminMakes ? "((SELECT tenants.is_admin()))" : Writable(column);
  return "ALTER TABLE " + t + " ENABLE ROW LEVEL SECURITY;\n" +  //
         "ALTER TABLE " + t + " FORCE ROW LEVEL SECURITY;\n" +   //
         "CREATE POLICY reads ON " + t + " FOR SELECT USING " + Readable(column) + ";\n" +
         "CREATE POLICY adds ON " + t + " FOR INSERT WITH CHECK " + makes + ";\n" +
         "CREATE POLICY changes ON " + t + " FOR UPDATE USING " + Writable(column) + " WITH CHECK " +
         Writable(column) + ";\n" +  //
         "CREATE POLICY removes ON " + t + " FOR DELETE USING " + makes + ";\n";
}

std::string Version1() {
  return R"SQL(
CREATE TABLE tenants.database (
  one boolean PRIMARY KEY DEFAULT true CHECK (one),
  id uuid NOT NULL DEFAULT gen_random_uuid(),
  made timestamptz NOT NULL DEFAULT now());
INSERT INTO tenants.database DEFAULT VALUES;

-- Immutable for the generated columns: the conversion from code page 866 into the
-- database's UTF8 (server init insists on it) never changes. As the helpers below, it runs
-- with its caller's rights and names only pg_catalog's functions.
CREATE FUNCTION tenants.field_text(img bytea, at integer, size integer) RETURNS text
  LANGUAGE sql IMMUTABLE AS
$$ SELECT pg_catalog.convert_from(pg_catalog.substring(f, 1,
            coalesce(nullif(pg_catalog.position(f, pg_catalog.decode('00', 'hex')), 0) - 1, size)), 'WIN866')
   FROM (SELECT pg_catalog.substring(img, at + 1, size) AS f) s $$;

CREATE FUNCTION tenants.field_word(img bytea, at integer) RETURNS integer
  LANGUAGE sql IMMUTABLE AS
$$ SELECT pg_catalog.get_byte(img, at) OPERATOR(pg_catalog.|) (pg_catalog.get_byte(img, at + 1) OPERATOR(pg_catalog.<<) 8) $$;

CREATE TABLE tenants.registers (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE CHECK (char_length(name) BETWEEN 1 AND 9),
  count smallint,
  tail bytea NOT NULL DEFAULT ''::bytea,
  version bigint NOT NULL DEFAULT 0,
  bumped_by xid8);

CREATE TABLE tenants.tenants (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  register_id bigint NOT NULL REFERENCES tenants.registers (id) ON DELETE CASCADE,
  position integer NOT NULL CHECK (position >= 1),
  image bytea NOT NULL CHECK (octet_length(image) = 96),
)SQL" + DecodedColumns() +
         R"SQL(  version bigint NOT NULL DEFAULT 0,
  UNIQUE (register_id, position) DEFERRABLE INITIALLY DEFERRED);
CREATE INDEX tenants_since ON tenants.tenants (register_id, version);

CREATE TABLE tenants.deletes (
  register_id bigint NOT NULL REFERENCES tenants.registers (id) ON DELETE CASCADE,
  tenant_id bigint NOT NULL,
  position integer NOT NULL,
  version bigint NOT NULL);
CREATE INDEX deletes_since ON tenants.deletes (register_id, version);

CREATE TABLE tenants.saves (
  id uuid PRIMARY KEY,
  register_id bigint NOT NULL REFERENCES tenants.registers (id) ON DELETE CASCADE,
  version bigint NOT NULL,
  saved timestamptz NOT NULL DEFAULT now(),
  saved_by name NOT NULL DEFAULT current_user);

CREATE TABLE tenants.receipt_numbers (
  register_id bigint PRIMARY KEY REFERENCES tenants.registers (id) ON DELETE CASCADE,
  month date NOT NULL,
  state bigint NOT NULL);

CREATE TABLE tenants.rights (
  register_id bigint NOT NULL REFERENCES tenants.registers (id) ON DELETE CASCADE,
  role oid NOT NULL,
  may_write boolean NOT NULL,
  PRIMARY KEY (register_id, role));

CREATE FUNCTION tenants.is_admin() RETURNS boolean LANGUAGE sql STABLE
  SET search_path = pg_catalog, pg_temp AS
$$ SELECT coalesce(pg_has_role(current_user, n.nspowner, 'MEMBER'), false)
   FROM pg_namespace n WHERE n.nspname = 'tenants' $$;

-- Whether a register of that name exists, for telling "not granted" from "not there"; as
-- the schema's owner, since the caller may see no row of it.
CREATE FUNCTION tenants.register_exists(register_name text) RETURNS boolean LANGUAGE sql STABLE
  SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS
$$ SELECT EXISTS (SELECT 1 FROM tenants.registers WHERE name = register_name) $$;

-- A register's version goes up once in each transaction that changes it, under the lock of
-- its row, so versions follow the order of the commits; each bump is notified.
CREATE FUNCTION tenants.register_version(reg bigint) RETURNS bigint LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS
$$
DECLARE v bigint; b xid8;
BEGIN
  SELECT version, bumped_by INTO v, b FROM tenants.registers WHERE id = reg;
  IF b IS NOT DISTINCT FROM pg_current_xact_id() THEN RETURN v; END IF;
  UPDATE tenants.registers SET version = version + 1, bumped_by = pg_current_xact_id()
    WHERE id = reg RETURNING version INTO v;
  PERFORM pg_notify('tenants_changed', reg::text);
  RETURN v;
END $$;

CREATE FUNCTION tenants.register_changed() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS
$$
BEGIN
  IF (NEW.count IS DISTINCT FROM OLD.count OR NEW.tail IS DISTINCT FROM OLD.tail)
     AND NEW.bumped_by IS DISTINCT FROM pg_current_xact_id() THEN
    NEW.version := OLD.version + 1;
    NEW.bumped_by := pg_current_xact_id();
    PERFORM pg_notify('tenants_changed', NEW.id::text);
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER register_changed BEFORE UPDATE ON tenants.registers
  FOR EACH ROW EXECUTE FUNCTION tenants.register_changed();

CREATE FUNCTION tenants.tenant_changed() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS
$$
BEGIN
  IF TG_OP = 'INSERT' OR NEW.image IS DISTINCT FROM OLD.image OR NEW.position IS DISTINCT FROM OLD.position
     OR NEW.register_id IS DISTINCT FROM OLD.register_id THEN
    NEW.version := tenants.register_version(NEW.register_id);
  ELSE
    NEW.version := OLD.version;
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER tenant_changed BEFORE INSERT OR UPDATE ON tenants.tenants
  FOR EACH ROW EXECUTE FUNCTION tenants.tenant_changed();

CREATE FUNCTION tenants.tenant_deleted() RETURNS trigger LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS
$$
BEGIN
  IF EXISTS (SELECT 1 FROM tenants.registers WHERE id = OLD.register_id) THEN
    INSERT INTO tenants.deletes (register_id, tenant_id, position, version)
      VALUES (OLD.register_id, OLD.id, OLD.position, tenants.register_version(OLD.register_id));
  END IF;
  RETURN OLD;
END $$;
CREATE TRIGGER tenant_deleted AFTER DELETE ON tenants.tenants
  FOR EACH ROW EXECUTE FUNCTION tenants.tenant_deleted();

-- The table privileges of a role follow its rights: reading for any, changing for one that
-- may change some register; row-level security keeps each to its registers.
CREATE FUNCTION tenants.set_privileges(role_name text) RETURNS void LANGUAGE plpgsql
  SET search_path = pg_catalog, pg_temp AS
$$
DECLARE who oid;
BEGIN
  SELECT oid INTO who FROM pg_roles WHERE rolname = role_name;
  IF NOT EXISTS (SELECT 1 FROM tenants.rights WHERE role = who) THEN
    EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA tenants FROM %I', role_name);
    EXECUTE format('REVOKE UPDATE (count, tail, version, bumped_by) ON tenants.registers FROM %I', role_name);
    EXECUTE format('REVOKE USAGE ON SCHEMA tenants FROM %I', role_name);
    RETURN;
  END IF;
  EXECUTE format('GRANT USAGE ON SCHEMA tenants TO %I', role_name);
  EXECUTE format('GRANT SELECT ON tenants.database, tenants.schema_version, tenants.rights, tenants.registers,'
                 ' tenants.tenants, tenants.deletes, tenants.saves, tenants.receipt_numbers TO %I', role_name);
  IF EXISTS (SELECT 1 FROM tenants.rights WHERE role = who AND may_write) THEN
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON tenants.tenants, tenants.deletes, tenants.saves,'
                   ' tenants.receipt_numbers TO %I', role_name);
    -- a register's count and tail, and its version with them; never its name or id
    EXECUTE format('GRANT UPDATE (count, tail, version, bumped_by) ON tenants.registers TO %I', role_name);
  ELSE
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE ON tenants.tenants, tenants.deletes, tenants.saves,'
                   ' tenants.receipt_numbers FROM %I', role_name);
    EXECUTE format('REVOKE UPDATE (count, tail, version, bumped_by) ON tenants.registers FROM %I', role_name);
  END IF;
END $$;

-- A role's right to a register: reading and changing, reading only, or none (NULL).
CREATE FUNCTION tenants.set_right(register_name text, role_name text, writes boolean) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS
$$
DECLARE reg bigint; who oid;
BEGIN
  SELECT id INTO reg FROM tenants.registers WHERE name = register_name;
  IF reg IS NULL THEN RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'no such register'; END IF;
  SELECT oid INTO who FROM pg_roles WHERE rolname = role_name;
  IF who IS NULL THEN RAISE EXCEPTION USING ERRCODE = '42704', MESSAGE = 'no such role'; END IF;
  IF writes IS NULL THEN
    DELETE FROM tenants.rights WHERE register_id = reg AND role = who;
  ELSE
    INSERT INTO tenants.rights (register_id, role, may_write) VALUES (reg, who, writes)
      ON CONFLICT (register_id, role) DO UPDATE SET may_write = EXCLUDED.may_write;
  END IF;
  PERFORM tenants.set_privileges(role_name);
END $$;

REVOKE EXECUTE ON FUNCTION tenants.set_privileges(text), tenants.set_right(text, text, boolean) FROM PUBLIC;

ALTER TABLE tenants.rights ENABLE ROW LEVEL SECURITY;
ALTER TABLE tenants.rights FORCE ROW LEVEL SECURITY;
CREATE POLICY own ON tenants.rights FOR SELECT USING (pg_has_role(current_user, role, 'MEMBER'));
CREATE POLICY admin ON tenants.rights FOR ALL USING ((SELECT tenants.is_admin()))
  WITH CHECK ((SELECT tenants.is_admin()));
)SQL" + Policies("registers", "id", true) +
         Policies("tenants", "register_id", false) + Policies("deletes", "register_id", false) +
         Policies("saves", "register_id", false) + Policies("receipt_numbers", "register_id", false);
}

}  // namespace

const std::vector<std::string>& SchemaSteps() {
  // Version 2 is a second entry here: the SQL that changes version 1's tables into it.
  static const std::vector<std::string> steps = {Version1()};
  return steps;
}
