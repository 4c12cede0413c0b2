// Validates GraphQL documents against GitHub's published schema.
//
//   node validate.mjs <schema.graphql> <directory>
//
// Reads every "*.graphql" file of <directory> as one document, parses and
// validates it against the schema, and prints one line per problem as
// "<file>: <message>". The last line is "checked <n> documents". Exits 0 when
// every document is valid, 1 when one is not, 2 when the check itself cannot
// run (missing graphql module, unreadable schema or directory).
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

function fail(message) {
  process.stdout.write(`error: ${message}\n`);
  process.exit(2);
}

const [schemaPath, directory] = process.argv.slice(2);
if (!schemaPath || !directory) fail('usage: node validate.mjs <schema.graphql> <directory>');

let graphql;
try {
  graphql = await import('graphql');
} catch (error) {
  fail(`the graphql module is missing; run "npm install" in tests/schema (${error.message})`);
}
const { buildSchema, parse, validate } = graphql;

let schema;
try {
  // GitHub's schema file declares two fields twice, so it is taken as valid
  // rather than checked.
  schema = buildSchema(readFileSync(schemaPath, 'utf8'), { assumeValidSDL: true });
} catch (error) {
  fail(`cannot read the schema ${schemaPath}: ${error.message}`);
}

let files;
try {
  files = readdirSync(directory).filter((name) => name.endsWith('.graphql')).sort();
} catch (error) {
  fail(`cannot read the documents in ${directory}: ${error.message}`);
}

let problems = 0;
for (const file of files) {
  const text = readFileSync(join(directory, file), 'utf8');
  let errors;
  try {
    errors = validate(schema, parse(text));
  } catch (error) {
    errors = [error];
  }
  for (const error of errors) {
    problems += 1;
    process.stdout.write(`${file}: ${String(error.message).replace(/\n/g, ' ')}\n`);
  }
}
process.stdout.write(`checked ${files.length} documents\n`);
process.exit(problems === 0 ? 0 : 1);
